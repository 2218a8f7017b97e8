#include "media/h264/rate_control.h"

#include <algorithm>
#include <cmath>

namespace kmedia::h264 {

double qp_to_step(int qp) { return 0.625 * std::pow(2.0, qp / 6.0); }

namespace {
int step_to_qp(double step) { return static_cast<int>(std::lround(6.0 * std::log2(step / 0.625))); }
constexpr double kIntraWeight = 4.0;  // an intra picture is allowed this many P pictures' bits
}

void RateControl::init(int64_t bitrate, double fps, int gop_frames, int width, int height) {
    fps_ = fps;
    gop_ = std::max(1, gop_frames);
    bits_per_frame_ = static_cast<double>(bitrate) / fps;
    pixels_ = width * height;
    // first guess from bits per pixel: 0.1 bpp is QP ~30 on ordinary video
    const double bpp = bits_per_frame_ / pixels_;
    const int qp = std::clamp(static_cast<int>(std::lround(30 - 6.0 * std::log2(bpp / 0.1))), 14, 44);
    last_qp_[0] = qp;
    last_qp_[1] = qp - 2;
}

int RateControl::pick_qp(bool intra) {
    const int t = intra ? 1 : 0;
    // share of a GOP: one intra picture and gop-1 predicted ones
    const double unit = bits_per_frame_ * gop_ / (kIntraWeight + gop_ - 1);
    double target = intra ? unit * kIntraWeight : unit;
    target -= deviation_ / std::max(8.0, fps_);  // pay back over about a second
    target = std::max(target, (intra ? unit * kIntraWeight : unit) * 0.25);
    if (!seen_[t]) {
        if (!intra && seen_[1]) {
            // P pictures typically cost a fifth of the intra picture at the same QP
            const int qp = step_to_qp(complexity_[1] / 5.0 / target);
            return std::clamp(qp, last_qp_[1], 51);
        }
        return last_qp_[t];
    }
    int qp = step_to_qp(complexity_[t] / target);
    const int ref_qp = last_qp_[t];
    qp = std::clamp(qp, ref_qp - (intra ? 6 : 3), ref_qp + (intra ? 6 : 3));
    return std::clamp(qp, 10, 51);
}

void RateControl::update(bool intra, int qp, int64_t bits) {
    const int t = intra ? 1 : 0;
    const double c = static_cast<double>(bits) * qp_to_step(qp);
    complexity_[t] = seen_[t] ? 0.5 * complexity_[t] + 0.5 * c : c;
    seen_[t] = true;
    last_qp_[t] = qp;
    deviation_ += static_cast<double>(bits) - bits_per_frame_;
}

} // namespace kmedia::h264
