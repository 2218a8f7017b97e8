// Frame-level state of the encoder: parameter sets, pictures, slices and
// access unit assembly.
#pragma once

#include <memory>
#include <vector>

#include "media/h264/h264_encoder.h"
#include "media/h264/macroblock.h"
#include "media/h264/params.h"
#include "media/h264/picture.h"
#include "media/h264/rate_control.h"
#include "media/h264/worker_pool.h"

namespace kmedia::h264 {

class EncoderCore {
public:
    H264Error open(const H264EncoderConfig& config, H264AccessUnitSink* sink);
    H264Error encode(const uint8_t* yuy2, int stride, int64_t pts);

    H264EncoderConfig config;
    std::vector<uint8_t> sps_nal, pps_nal;
    Picture pictures[2];
    int current = 0;  // index of the last reconstructed picture
    int last_qp = 0;
    bool have_output = false;

private:
    H264AccessUnitSink* sink_ = nullptr;
    Sps sps_;
    Pps pps_;
    Picture source_;
    MbGrid grid_;
    RateControl rc_;
    int64_t frame_index_ = 0;
    int frame_num_ = 0;
    int idr_id_ = 0;
    int next_picture_id_ = 1;
    int slices_ = 1;
    std::vector<uint8_t> unit_;
    std::vector<std::vector<int16_t>> scratch_;
    WorkerPool pool_;
    int pool_threads_ = 0;  // per worker, for the half-sample planes
};

} // namespace kmedia::h264
