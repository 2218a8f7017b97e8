// Decoder state: parameter sets, the decoded picture buffer and the picture
// being decoded.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/h264/h264_types.h"
#include "media/h264/macroblock.h"
#include "media/h264/params.h"
#include "media/h264/picture.h"
#include "media/h264/row_deblocker.h"
#include "media/h264/worker_pool.h"

namespace kmedia::h264 {

struct DecodedPicture {
    Picture pic;
    bool reference = false;
    int frame_num = 0;
    int frame_num_wrap = 0;
};

class DecoderCore {
public:
    DecoderCore();
    Yuy2FrameSink* sink = nullptr;
    std::string message;

    H264Error nal(std::span<const uint8_t> nal, int64_t pts);
    H264Error end_of_unit();
    void reset();
    H264Error fail(H264Error e, std::string why);
    int width() const;
    int height() const;

private:
    H264Error slice(std::span<const uint8_t> nal, int nal_type, int nal_ref_idc, int64_t pts);
    H264Error start_picture(const SliceHeader& h, const Sps& sps, int64_t pts);
    H264Error finish_picture();
    void sei(std::span<const uint8_t> nal);
    H264Error build_ref_list(const SliceHeader& h, std::vector<const Picture*>& list);
    void mark_references(const SliceHeader& h);
    DecodedPicture* free_picture();

    std::unique_ptr<Sps> sps_[32];
    std::unique_ptr<Pps> pps_[256];
    const Sps* sps_view_[32] = {};
    const Pps* pps_view_[256] = {};
    std::vector<std::unique_ptr<DecodedPicture>> pool_;
    DecodedPicture* cur_ = nullptr;
    Sps active_sps_;
    bool have_active_ = false;
    SliceHeader cur_header_;
    MbGrid grid_;
    int slice_count_ = 0;
    int mbs_decoded_ = 0;
    bool picture_failed_ = false;
    int64_t pts_ = 0;
    int prev_ref_frame_num_ = 0;
    bool need_idr_ = true;
    int next_id_ = 1;
    std::vector<uint8_t> yuy2_;
    // Threads that share the work on a finished picture: half-sample planes and the YUY2 copy.
    WorkerPool workers_;
    RowDeblocker deblocker_;
    bool rows_in_order_ = true;  // slices so far joined up: rows can be filtered as they complete
    int worker_count_ = 0;  // with the caller; 0 until the first picture
    std::vector<std::vector<int16_t>> scratch_;
    FieldOrder pending_field_order_ = FieldOrder::progressive;  // from the last pic_timing SEI
    FieldOrder field_order_ = FieldOrder::progressive;
};

} // namespace kmedia::h264
