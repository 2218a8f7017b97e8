#include "media/h264/params.h"

#include <algorithm>

namespace kmedia::h264 {

// The final 1 bit marks where the payload ends; more_rbsp_data searches for it from the back.
void write_trailing_bits(BitWriter& bw) {
    bw.put_bit(true);
    bw.align_zero();
}

std::vector<uint8_t> write_sps(const Sps& s) {
    BitWriter bw;
    bw.put_bits(static_cast<uint32_t>(s.profile_idc), 8);
    bw.put_bits(static_cast<uint32_t>(s.constraint_flags), 8);
    bw.put_bits(static_cast<uint32_t>(s.level_idc), 8);
    bw.put_ue(static_cast<uint32_t>(s.id));
    // Profile 100 carries these extra fields. The values written are the ones parse_sps insists
    // on.
    if (s.profile_idc == 100) {
        bw.put_ue(1);      // chroma_format_idc
        bw.put_ue(0);      // bit_depth_luma_minus8
        bw.put_ue(0);      // bit_depth_chroma_minus8
        bw.put_bit(false); // qpprime_y_zero_transform_bypass_flag
        bw.put_bit(false); // seq_scaling_matrix_present_flag
    }
    // Stored as the excess over 4, so the logarithm must be at least 4 or the unsigned cast yields
    // a huge code.
    bw.put_ue(static_cast<uint32_t>(s.log2_max_frame_num - 4));
    bw.put_ue(static_cast<uint32_t>(s.poc_type));
    if (s.poc_type == 0) bw.put_ue(static_cast<uint32_t>(s.log2_max_poc_lsb - 4));
    bw.put_ue(static_cast<uint32_t>(s.num_ref_frames));
    bw.put_bit(s.gaps_allowed);
    bw.put_ue(static_cast<uint32_t>(s.mb_width - 1));
    // With field coding allowed, height is counted in pairs of macroblock rows: 68 rows are sent
    // as 34 units, coded as 33. An odd row count would lose its last row.
    const int map_units = s.frame_mbs_only ? s.mb_height : s.mb_height / 2;
    bw.put_ue(static_cast<uint32_t>(map_units - 1));
    bw.put_bit(s.frame_mbs_only);
    if (!s.frame_mbs_only) bw.put_bit(false);  // mb_adaptive_frame_field_flag
    bw.put_bit(s.direct_8x8_inference);
    const bool crop = s.crop_left || s.crop_right || s.crop_top || s.crop_bottom;
    bw.put_bit(crop);
    if (crop) {
        // Crop fields count in chroma-sized steps: 2 luma samples for 4:2:0, doubled vertically
        // when fields are allowed. 1080 lines in 68 rows need crop_bottom = 8, sent as 4. Values
        // that are not multiples of the step are rounded down.
        const int unit_y = s.frame_mbs_only ? 2 : 4;
        bw.put_ue(static_cast<uint32_t>(s.crop_left / 2));
        bw.put_ue(static_cast<uint32_t>(s.crop_right / 2));
        bw.put_ue(static_cast<uint32_t>(s.crop_top / unit_y));
        bw.put_ue(static_cast<uint32_t>(s.crop_bottom / unit_y));
    }
    bw.put_bit(s.vui_present);
    if (s.vui_present) {
        const Vui& v = s.vui;
        bw.put_bit(false);  // aspect_ratio_info_present_flag
        bw.put_bit(false);  // overscan_info_present_flag
        bw.put_bit(v.colour);  // video_signal_type_present_flag
        // The range flag is written only along with the colour description, so video_full_range
        // has no effect unless colour is set.
        if (v.colour) {
            bw.put_bits(5, 3);  // video_format: unspecified
            bw.put_bit(v.video_full_range);
            bw.put_bit(true);   // colour_description_present_flag
            bw.put_bits(v.primaries, 8);
            bw.put_bits(v.transfer, 8);
            bw.put_bits(v.matrix, 8);
        }
        bw.put_bit(false);  // chroma_loc_info_present_flag
        bw.put_bit(v.timing);
        if (v.timing) {
            bw.put_bits(v.num_units_in_tick, 32);
            bw.put_bits(v.time_scale, 32);
            bw.put_bit(v.fixed_frame_rate);
        }
        // With both HRD flags false, the low-delay flag that would follow them must be left out;
        // parse_sps reads it under the same condition.
        bw.put_bit(false);  // nal_hrd_parameters_present_flag
        bw.put_bit(false);  // vcl_hrd_parameters_present_flag
        bw.put_bit(v.pic_struct_present);
        bw.put_bit(true);   // bitstream_restriction_flag
        bw.put_bit(true);   // motion_vectors_over_pic_boundaries_flag
        bw.put_ue(0);       // max_bytes_per_pic_denom
        bw.put_ue(0);       // max_bits_per_mb_denom
        bw.put_ue(13);      // log2_max_mv_length_horizontal
        bw.put_ue(11);      // log2_max_mv_length_vertical
        // Zero promises that output order equals decoding order, so a decoder need not hold frames
        // back for reordering.
        bw.put_ue(0);       // max_num_reorder_frames
        bw.put_ue(static_cast<uint32_t>(s.num_ref_frames));  // max_dec_frame_buffering
    }
    write_trailing_bits(bw);
    return bw.take();
}

std::vector<uint8_t> write_pps(const Pps& p, const Sps& /*s*/) {
    BitWriter bw;
    bw.put_ue(static_cast<uint32_t>(p.id));
    bw.put_ue(static_cast<uint32_t>(p.sps_id));
    bw.put_bit(p.cabac);
    bw.put_bit(p.bottom_field_pic_order);
    bw.put_ue(0);  // num_slice_groups_minus1
    // Counts are sent minus one, so num_ref_idx_active must be at least 1.
    bw.put_ue(static_cast<uint32_t>(p.num_ref_idx_active - 1));
    bw.put_ue(0);  // num_ref_idx_l1_default_active_minus1
    bw.put_bit(p.weighted_pred);
    bw.put_bits(static_cast<uint32_t>(p.weighted_bipred_idc), 2);
    // The quantiser is sent relative to 26: 30 becomes 4 and 20 becomes -6.
    bw.put_se(p.pic_init_qp - 26);
    bw.put_se(0);  // pic_init_qs_minus26
    bw.put_se(p.chroma_qp_index_offset);
    bw.put_bit(p.deblocking_control);
    bw.put_bit(p.constrained_intra_pred);
    // The set ends here without the optional High profile tail, so more_rbsp_data reports false
    // when it is read back.
    bw.put_bit(p.redundant_pic_cnt);
    write_trailing_bits(bw);
    return bw.take();
}

// s and p must be the sets that the decoder will look up through pps_id, because they decide which
// fields are present and how many bits they take.
void write_slice_header(BitWriter& bw, const SliceHeader& h, const Sps& s, const Pps& p) {
    bw.put_ue(static_cast<uint32_t>(h.first_mb));
    bw.put_ue(static_cast<uint32_t>(h.raw_type));
    bw.put_ue(static_cast<uint32_t>(h.pps_id));
    // Fixed width, so frame_num must already be reduced modulo 1 << log2_max_frame_num; poc_lsb
    // below needs the same for its own width.
    bw.put_bits(static_cast<uint32_t>(h.frame_num), s.log2_max_frame_num);
    if (!s.frame_mbs_only) bw.put_bit(false);  // field_pic_flag
    if (h.idr) bw.put_ue(static_cast<uint32_t>(h.idr_pic_id));
    if (s.poc_type == 0) bw.put_bits(static_cast<uint32_t>(h.poc_lsb), s.log2_max_poc_lsb);
    if (h.type == SliceType::p) {
        // The count is sent only when it differs from the picture set's default. With a default of
        // 3 and 1 wanted, this writes a 1 bit and then the code for 0.
        const bool override_count = h.num_ref_idx_active != p.num_ref_idx_active;
        bw.put_bit(override_count);
        if (override_count) bw.put_ue(static_cast<uint32_t>(h.num_ref_idx_active - 1));
        bw.put_bit(false);  // ref_pic_list_modification_flag_l0
    }
    if (h.nal_ref_idc) {
        if (h.idr) {
            bw.put_bit(h.no_output_of_prior_pics);
            bw.put_bit(h.long_term_reference);
        } else {
            // Without explicit commands, the decoder drops old references by the sliding window.
            bw.put_bit(false);  // adaptive_ref_pic_marking_mode_flag
        }
    }
    bw.put_se(h.qp_delta);
    if (p.deblocking_control) {
        bw.put_ue(static_cast<uint32_t>(h.disable_deblocking));
        // Offsets are absent only for value 1; value 2 still filters inside the slice and needs
        // them.
        if (h.disable_deblocking != 1) {
            // The header struct holds the doubled offsets, so 4 is sent as 2; parse_slice_header
            // doubles it again.
            bw.put_se(h.alpha_offset / 2);
            bw.put_se(h.beta_offset / 2);
        }
    }
}

namespace {

// Tells whether payload bits remain before the stop bit, which is the lowest set bit of the last
// non-zero byte. If that is the third byte and equals 0xA0, tz is 5 and the stop bit is at 16 + 2
// = 18: a reader at 17 has data left, one at 18 has none.
bool more_rbsp_data(const BitReader& br, const std::vector<uint8_t>& rbsp) {
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) --last;
    // An empty or all-zero payload has no stop bit; returning here also guarantees that the loop
    // below finds a set bit.
    if (!last) return false;
    const uint8_t b = rbsp[last - 1];
    int tz = 0;
    while (!((b >> tz) & 1)) ++tz;
    const size_t stop_bit = (last - 1) * 8 + static_cast<size_t>(7 - tz);
    return br.bit_position() < stop_bit;
}

// Nothing is kept, but each field must be consumed at its exact size, or the flags after it in the
// sequence set would be misread.
void skip_hrd(BitReader& br) {
    const uint32_t cpb_cnt = br.get_ue() + 1;
    br.get_bits(8);
    // The count comes from the stream, so the loop is capped at 32 and also stops once the data
    // runs out.
    for (uint32_t i = 0; i < cpb_cnt && i < 32 && !br.overrun(); ++i) {
        br.get_ue();
        br.get_ue();
        br.get_bit();
    }
    br.get_bits(20);
}

} // namespace

std::string parse_sps(const std::vector<uint8_t>& rbsp, Sps& s) {
    BitReader br(rbsp);
    s = Sps{};
    s.profile_idc = static_cast<int>(br.get_bits(8));
    s.constraint_flags = static_cast<int>(br.get_bits(8));
    s.level_idc = static_cast<int>(br.get_bits(8));
    const uint32_t id = br.get_ue();
    // The limit matches the 32-entry tables that are indexed by this id.
    if (id > 31) return "sequence parameter set id out of range";
    s.id = static_cast<int>(id);
    switch (s.profile_idc) {
    // These profiles carry no chroma or bit depth fields, so the defaults from Sps{} stay in
    // force.
    case 66: case 77: case 88: break;
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        s.chroma_format_idc = static_cast<int>(br.get_ue());
        if (s.chroma_format_idc != 1) return "only 4:2:0 chroma is supported";
        // The second read is skipped if the first fails, which does no harm because parsing ends
        // there.
        if (br.get_ue() != 0 || br.get_ue() != 0) return "only 8-bit samples are supported";
        if (br.get_bit()) return "lossless transform bypass is not supported";
        if (br.get_bit()) return "scaling matrices are not supported";
        break;
    }
    default:
        return "profile " + std::to_string(s.profile_idc) + " is not supported";
    }
    const uint32_t lmfn = br.get_ue();
    // Caps the logarithm at 16, which is also the widest frame_num read by the slice parser.
    if (lmfn > 12) return "log2_max_frame_num out of range";
    s.log2_max_frame_num = static_cast<int>(lmfn) + 4;
    const uint32_t poc_type = br.get_ue();
    if (poc_type == 1) return "picture order count type 1 is not supported";
    if (poc_type > 2) return "invalid picture order count type";
    s.poc_type = static_cast<int>(poc_type);
    if (poc_type == 0) {
        const uint32_t l = br.get_ue();
        if (l > 12) return "log2_max_pic_order_cnt_lsb out of range";
        s.log2_max_poc_lsb = static_cast<int>(l) + 4;
    }
    const uint32_t refs = br.get_ue();
    if (refs > 16) return "too many reference frames";
    s.num_ref_frames = static_cast<int>(refs);
    s.gaps_allowed = br.get_bit();
    const uint32_t wm = br.get_ue() + 1, hm = br.get_ue() + 1;
    s.frame_mbs_only = br.get_bit();
    // Sequences that merely allow fields are accepted; parse_slice_header turns away the pictures
    // that really use them.
    if (!s.frame_mbs_only) {
        if (br.get_bit()) return "interlaced (MBAFF) coding is not supported";
    }
    // The sides are tested before the product, which keeps the multiplication within 32 bits: at
    // most 512 * 512 * 2.
    if (wm > 512 || hm > 512 || wm * hm * (s.frame_mbs_only ? 1 : 2) > 36864)
        return "picture size out of range";
    // The reference limit below counts at least one frame, even for intra-only streams. At 240 by
    // 135 macroblocks, 5 references make 162000 and pass, while 6 make 194400 and fail.
    s.mb_width = static_cast<int>(wm);
    s.mb_height = static_cast<int>(hm) * (s.frame_mbs_only ? 1 : 2);
    // Level 5.2's decoded picture buffer bounds the memory a stream may ask for.
    if (static_cast<int64_t>(std::max(1, s.num_ref_frames)) * s.mb_width * s.mb_height > 184320)
        return "too many reference frames for the picture size";
    s.direct_8x8_inference = br.get_bit();
    if (br.get_bit()) {
        const int unit_y = s.frame_mbs_only ? 2 : 4;
        const uint32_t l = br.get_ue(), r = br.get_ue(), t = br.get_ue(), b = br.get_ue();
        // Cropping must leave some picture. For 68 rows and a bottom value of 4, 8 is less than
        // 1088, so crop_bottom becomes 8.
        if ((l + r) * 2 >= wm * 16 || (t + b) * unit_y >= hm * 16 * (s.frame_mbs_only ? 1 : 2))
            return "invalid frame cropping";
        s.crop_left = static_cast<int>(l) * 2;
        s.crop_right = static_cast<int>(r) * 2;
        s.crop_top = static_cast<int>(t) * unit_y;
        s.crop_bottom = static_cast<int>(b) * unit_y;
    }
    s.vui_present = br.get_bit();
    if (s.vui_present) {
        Vui& v = s.vui;
        if (br.get_bit()) {
            // Value 255 announces an explicit aspect ratio, two 16-bit numbers that are skipped
            // together.
            if (br.get_bits(8) == 255) br.get_bits(32);
        }
        if (br.get_bit()) br.get_bit();
        if (br.get_bit()) {
            br.get_bits(3);
            v.video_full_range = br.get_bit();
            if (br.get_bit()) {
                v.colour = true;
                v.primaries = static_cast<uint8_t>(br.get_bits(8));
                v.transfer = static_cast<uint8_t>(br.get_bits(8));
                v.matrix = static_cast<uint8_t>(br.get_bits(8));
            }
        }
        if (br.get_bit()) {
            br.get_ue();
            br.get_ue();
        }
        v.timing = br.get_bit();
        if (v.timing) {
            v.num_units_in_tick = br.get_bits(32);
            v.time_scale = br.get_bits(32);
            v.fixed_frame_rate = br.get_bit();
        }
        const bool nal_hrd = br.get_bit();
        if (nal_hrd) skip_hrd(br);
        const bool vcl_hrd = br.get_bit();
        if (vcl_hrd) skip_hrd(br);
        // The low-delay flag exists once, however many of the two HRD blocks are present.
        if (nal_hrd || vcl_hrd) br.get_bit();
        v.hrd_present = nal_hrd || vcl_hrd;
        v.pic_struct_present = br.get_bit();
        // bitstream restriction carries nothing the decoder needs
    }
    // The reads above are not checked one by one. This single test covers them all, so no stored
    // value counts until it passes.
    if (br.overrun()) return "sequence parameter set is truncated";
    return {};
}

std::string parse_pps(const std::vector<uint8_t>& rbsp, const Sps* const sps_by_id[32], Pps& p) {
    BitReader br(rbsp);
    p = Pps{};
    const uint32_t id = br.get_ue();
    if (id > 255) return "picture parameter set id out of range";
    p.id = static_cast<int>(id);
    const uint32_t sps_id = br.get_ue();
    // The range test must come first because sps_id indexes the table.
    if (sps_id > 31 || !sps_by_id[sps_id]) return "picture parameter set refers to a missing sequence parameter set";
    p.sps_id = static_cast<int>(sps_id);
    p.cabac = br.get_bit();
    p.bottom_field_pic_order = br.get_bit();
    if (br.get_ue() != 0) return "slice groups (FMO) are not supported";
    // Defaults of up to 32 are legal here since fields may use that many; P slices are held to 16
    // in parse_slice_header.
    const uint32_t l0 = br.get_ue() + 1, l1 = br.get_ue() + 1;
    if (l0 > 32 || l1 > 32) return "num_ref_idx_default_active out of range";
    p.num_ref_idx_active = static_cast<int>(l0);
    p.weighted_pred = br.get_bit();
    p.weighted_bipred_idc = static_cast<int>(br.get_bits(2));
    const int32_t qp = br.get_se() + 26;
    if (qp < 0 || qp > 51) return "pic_init_qp out of range";
    p.pic_init_qp = qp;
    // The initial quantiser for SP and SI slices is dropped, as those slice types are rejected.
    br.get_se();
    const int32_t cqo = br.get_se();
    if (cqo < -12 || cqo > 12) return "chroma_qp_index_offset out of range";
    p.chroma_qp_index_offset = cqo;
    p.deblocking_control = br.get_bit();
    p.constrained_intra_pred = br.get_bit();
    if (p.constrained_intra_pred) return "constrained intra prediction is not supported";
    p.redundant_pic_cnt = br.get_bit();
    // The tail is optional. It is accepted only when it changes nothing: no 8x8 transform, no
    // scaling matrices and the same offset for Cr as for Cb.
    if (more_rbsp_data(br, rbsp)) {
        if (br.get_bit()) return "the 8x8 transform (High profile) is not supported";
        if (br.get_bit()) return "scaling matrices are not supported";
        if (br.get_se() != cqo) return "a separate Cr quantiser offset is not supported";
    }
    if (br.overrun()) return "picture parameter set is truncated";
    return {};
}

// On success the reader stands just after the header, where the slice data begins, so the caller
// can go on with the same reader.
std::string parse_slice_header(BitReader& br, int nal_type, int nal_ref_idc, const Sps* const sps_by_id[32],
                               const Pps* const pps_by_id[256], SliceHeader& h) {
    h = SliceHeader{};
    h.idr = nal_type == 5;
    h.nal_ref_idc = nal_ref_idc;
    h.first_mb = static_cast<int>(br.get_ue());
    const uint32_t raw = br.get_ue();
    if (raw > 9) return "invalid slice type";
    h.raw_type = static_cast<int>(raw);
    // Types 5 to 9 repeat 0 to 4 with the added promise that the whole picture uses that type, so
    // raw 7 is handled as 2. raw_type keeps the value as read.
    h.type = static_cast<SliceType>(raw % 5);
    if (h.type == SliceType::b) return "B slices are not supported";
    if (h.type == SliceType::sp || h.type == SliceType::si) return "SP and SI slices are not supported";
    const uint32_t pps_id = br.get_ue();
    if (pps_id > 255 || !pps_by_id[pps_id]) return "slice refers to a missing picture parameter set";
    h.pps_id = static_cast<int>(pps_id);
    const Pps& p = *pps_by_id[pps_id];
    // The picture set stores only an id, so the sequence set is looked up afresh and may be absent
    // by now. It must be known before frame_num, whose width it gives.
    const Sps* sp = sps_by_id[p.sps_id];
    if (!sp) return "slice refers to a missing sequence parameter set";
    const Sps& s = *sp;
    if (h.idr && h.type != SliceType::i) return "IDR picture with a predicted slice";
    h.frame_num = static_cast<int>(br.get_bits(s.log2_max_frame_num));
    // The field flag is in the stream only if the sequence allows fields; the short circuit keeps
    // the reader in step.
    if (!s.frame_mbs_only && br.get_bit()) return "field pictures are not supported";
    if (h.idr) h.idr_pic_id = static_cast<int>(br.get_ue());
    if (s.poc_type == 0) {
        h.poc_lsb = static_cast<int>(br.get_bits(s.log2_max_poc_lsb));
        // The bottom field's order offset is consumed but not kept, since only frames are decoded.
        if (p.bottom_field_pic_order) br.get_se();
    }
    if (p.redundant_pic_cnt && br.get_ue() != 0) return "redundant pictures are not supported";
    h.num_ref_idx_active = p.num_ref_idx_active;
    if (h.type == SliceType::p) {
        if (br.get_bit()) {
            const uint32_t n = br.get_ue() + 1;
            if (n > 16) return "num_ref_idx_active out of range";
            h.num_ref_idx_active = static_cast<int>(n);
        }
        // Catches a default from the picture set that is above 16 and was not overridden.
        if (h.num_ref_idx_active > 16) return "num_ref_idx_active out of range";
        if (br.get_bit()) {
            // Reads pairs of command and value until command 3. The index limit ends the loop even
            // if the stream never sends one.
            for (int i = 0;; ++i) {
                const uint32_t idc = br.get_ue();
                if (idc == 3) break;
                if (idc == 2) return "long-term references are not supported";
                if (idc > 3 || i > 32 || br.overrun()) return "invalid reference list modification";
                h.ref_list_mods.push_back({static_cast<int>(idc), static_cast<int>(br.get_ue())});
            }
        }
        if (p.weighted_pred) return "weighted prediction is not supported";
    }
    // Marking fields exist only for reference pictures, which are those with a non-zero
    // nal_ref_idc.
    if (nal_ref_idc) {
        if (h.idr) {
            h.no_output_of_prior_pics = br.get_bit();
            h.long_term_reference = br.get_bit();
            if (h.long_term_reference) return "long-term references are not supported";
        } else {
            h.adaptive_marking = br.get_bit();
            if (h.adaptive_marking) {
                for (int i = 0;; ++i) {
                    const uint32_t op = br.get_ue();
                    if (op == 0) break;
                    if (op > 6 || i > 64 || br.overrun()) return "invalid reference marking";
                    // Command 1 drops one short-term picture and command 5 drops all references.
                    // Only command 1 has an argument; for 5 the value stays 0.
                    if (op != 1 && op != 5) return "long-term reference marking is not supported";
                    Mmco m{static_cast<int>(op), 0};
                    if (op == 1) m.value = static_cast<int>(br.get_ue());
                    h.mmcos.push_back(m);
                }
            }
        }
    }
    if (p.cabac && h.type != SliceType::i) {
        const uint32_t idc = br.get_ue();
        if (idc > 2) return "invalid cabac_init_idc";
        h.cabac_init_idc = static_cast<int>(idc);
    }
    const int32_t qd = br.get_se();
    if (qd < -87 || qd > 77) return "slice_qp_delta out of range";
    h.qp_delta = qd;
    if (p.deblocking_control) {
        const uint32_t d = br.get_ue();
        if (d > 2) return "invalid disable_deblocking_filter_idc";
        h.disable_deblocking = static_cast<int>(d);
        // When the filter is off, the offsets are not in the stream and keep their defaults from
        // SliceHeader{}.
        if (d != 1) {
            const int32_t a = br.get_se(), b = br.get_se();
            if (a < -6 || a > 6 || b < -6 || b > 6) return "deblocking offsets out of range";
            // Stored doubled, giving even values from -12 to 12.
            h.alpha_offset = a * 2;
            h.beta_offset = b * 2;
        }
    }
    if (br.overrun()) return "slice header is truncated";
    return {};
}

} // namespace kmedia::h264
