// Frame-level rate control: a per-type complexity model (bits x step size)
// steered by the running deviation from the target.
#pragma once

#include <cstdint>

namespace kmedia::h264 {

class RateControl {
public:
    void init(int64_t bitrate, double fps, int gop_frames, int width, int height);
    int pick_qp(bool intra);
    void update(bool intra, int qp, int64_t bits);

private:
    double bits_per_frame_ = 0;
    double fps_ = 30;
    int gop_ = 60;
    double complexity_[2] = {0, 0};  // [intra]: bits * qstep of the last frames
    bool seen_[2] = {false, false};
    double deviation_ = 0;           // bits spent minus bits allowed so far
    int last_qp_[2] = {30, 30};
    int pixels_ = 0;
};

double qp_to_step(int qp);

} // namespace kmedia::h264
