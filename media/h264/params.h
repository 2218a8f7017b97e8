// Sequence and picture parameter sets and slice headers: fill a struct, then
// write it; parsing checks that the stream stays within what the decoder does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/core/bits.h"

namespace kmedia::h264 {

struct Vui {
    bool timing = false;
    uint32_t num_units_in_tick = 0, time_scale = 0;
    bool fixed_frame_rate = false;
    bool colour = false;
    uint8_t primaries = 2, transfer = 2, matrix = 2;  // 2: unspecified
    bool video_full_range = false;
    bool pic_struct_present = false;
    bool hrd_present = false;  // pic_timing SEI then starts with HRD delays
};

struct Sps {
    int profile_idc = 77;
    int constraint_flags = 0;  // constraint_set0..5 in the top bits of a byte
    int level_idc = 40;
    int id = 0;
    int chroma_format_idc = 1;
    int log2_max_frame_num = 4;
    int poc_type = 2;
    int log2_max_poc_lsb = 4;
    int num_ref_frames = 1;
    bool gaps_allowed = false;
    int mb_width = 0, mb_height = 0;  // frame macroblocks
    bool frame_mbs_only = true;
    bool direct_8x8_inference = true;
    int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;  // in luma samples
    bool vui_present = false;
    Vui vui;
    // poc type 1 fields are only parsed to refuse them
};

struct Pps {
    int id = 0;
    int sps_id = 0;
    bool cabac = false;
    bool bottom_field_pic_order = false;
    int num_ref_idx_active = 1;
    bool weighted_pred = false;
    int weighted_bipred_idc = 0;
    int pic_init_qp = 26;
    int chroma_qp_index_offset = 0;
    bool deblocking_control = true;
    bool constrained_intra_pred = false;
    bool redundant_pic_cnt = false;
};

enum class SliceType { p = 0, b = 1, i = 2, sp = 3, si = 4 };

struct RefListModification {
    int idc;    // 0 subtract, 1 add
    int value;  // abs_diff_pic_num_minus1
};

struct Mmco {
    int op;
    int value;  // difference_of_pic_nums_minus1 for op 1
};

struct SliceHeader {
    int first_mb = 0;
    SliceType type = SliceType::i;
    int raw_type = 7;
    int pps_id = 0;
    int frame_num = 0;
    bool idr = false;
    int nal_ref_idc = 3;
    int idr_pic_id = 0;
    int poc_lsb = 0;
    int num_ref_idx_active = 1;
    std::vector<RefListModification> ref_list_mods;
    bool no_output_of_prior_pics = false;
    bool long_term_reference = false;
    bool adaptive_marking = false;
    std::vector<Mmco> mmcos;
    int cabac_init_idc = 0;
    int qp_delta = 0;
    int disable_deblocking = 0;
    int alpha_offset = 0;  // slice_alpha_c0_offset_div2 * 2
    int beta_offset = 0;
};

std::vector<uint8_t> write_sps(const Sps& s);
std::vector<uint8_t> write_pps(const Pps& p, const Sps& s);
void write_slice_header(BitWriter& bw, const SliceHeader& h, const Sps& s, const Pps& p);

// Parsers return an empty string on success, otherwise why the unit is refused.
std::string parse_sps(const std::vector<uint8_t>& rbsp, Sps& s);
std::string parse_pps(const std::vector<uint8_t>& rbsp, const Sps* const sps_by_id[32], Pps& p);
// nal_type and nal_ref_idc come from the NAL header.
std::string parse_slice_header(BitReader& br, int nal_type, int nal_ref_idc, const Sps* const sps_by_id[32],
                               const Pps* const pps_by_id[256], SliceHeader& h);

// Ends an RBSP: stop bit and zero alignment.
void write_trailing_bits(BitWriter& bw);

} // namespace kmedia::h264
