/*
 * Serialises the sequence, GOP and picture level headers of an MPEG-2 video stream from parameter
 * structs into a BitBuffer, field by field in bitstream order. Each writer opens with a start code
 * and ends by padding to a byte boundary with zeros, so another start code can follow directly.
 * The writers keep no state and report no errors, so values that do not fit their fields are the
 * caller's responsibility. Several flags have to agree with what the slice coder emits; changing
 * one side alone yields a stream that decodes wrongly.
 */
#include "media/mpeg2v/headers.h"

namespace kmedia::mpeg2 {

// Sizes, bit rate and VBV size are split between the header and the sequence extension. A width of
// 4100, for example, puts 4 in the 12-bit field here and 1 in the 2-bit extension.
void write_sequence_header(BitBuffer& out, const SequenceParams& p) {
    out.start_code(kSequenceHeader);
    out.put(p.horizontal_size & 0xfff, 12);       // horizontal_size_value
    out.put(p.vertical_size & 0xfff, 12);         // vertical_size_value
    out.put(p.aspect_ratio_information, 4);       // aspect_ratio_information
    out.put(p.frame_rate_code, 4);                // frame_rate_code
    out.put(p.bit_rate_400 & 0x3ffff, 18);        // bit_rate_value
    out.put(1, 1);                                // marker_bit
    out.put(p.vbv_buffer_size & 0x3ff, 10);       // vbv_buffer_size_value
    out.put(0, 1);                                // constrained_parameters_flag
    // With both load flags at 0 a decoder uses the default matrices, the same ones the slice coder
    // quantises with (kDefaultIntraMatrix for intra, a flat 16 otherwise).
    out.put(0, 1);                                // load_intra_quantiser_matrix
    out.put(0, 1);                                // load_non_intra_quantiser_matrix

    out.start_code(kExtensionStart);
    out.put(kSequenceExtension, 4);               // extension_start_code_identifier
    out.put(p.profile_and_level, 8);              // profile_and_level_indication
    out.put(p.progressive_sequence, 1);           // progressive_sequence
    out.put(1, 2);                                // chroma_format 4:2:0
    out.put((p.horizontal_size >> 12) & 3, 2);    // horizontal_size_extension
    out.put((p.vertical_size >> 12) & 3, 2);      // vertical_size_extension
    // Upper 12 of 30 bits: 15 Mbit/s is 37500 units and leaves this at zero, which changes only
    // from 262144 units upwards.
    out.put((p.bit_rate_400 >> 18) & 0xfff, 12);  // bit_rate_extension
    out.put(1, 1);                                // marker_bit
    out.put((p.vbv_buffer_size >> 10) & 0xff, 8); // vbv_buffer_size_extension
    out.put(p.low_delay, 1);                      // low_delay
    out.put(p.frame_rate_extension_n, 2);         // frame_rate_extension_n
    out.put(p.frame_rate_extension_d, 5);         // frame_rate_extension_d

    out.start_code(kExtensionStart);
    out.put(kSequenceDisplayExtension, 4);        // extension_start_code_identifier
    out.put(p.video_format, 3);                   // video_format
    out.put(1, 1);                                // colour_description
    out.put(p.colour_primaries, 8);               // colour_primaries
    out.put(p.transfer_characteristics, 8);       // transfer_characteristics
    out.put(p.matrix_coefficients, 8);            // matrix_coefficients
    out.put(p.horizontal_size & 0x3fff, 14);      // display_horizontal_size
    out.put(1, 1);                                // marker_bit
    out.put(p.vertical_size & 0x3fff, 14);        // display_vertical_size
    out.align_zero();
}

// Minutes and seconds are written unmasked, so they must already lie in 0..59.
void write_gop_header(BitBuffer& out, const GopParams& p) {
    out.start_code(kGroupStart);
    out.put(0, 1);                                // drop_frame_flag
    out.put(p.hours & 31, 5);                     // time_code_hours
    out.put(p.minutes, 6);                        // time_code_minutes
    out.put(1, 1);                                // marker_bit
    out.put(p.seconds, 6);                        // time_code_seconds
    out.put(p.pictures & 63, 6);                  // time_code_pictures
    out.put(p.closed_gop, 1);                     // closed_gop
    out.put(0, 1);                                // broken_link
    out.align_zero();
}

void write_picture_header(BitBuffer& out, const PictureParams& p) {
    out.start_code(kPictureStart);
    out.put(p.temporal_reference & 0x3ff, 10);    // temporal_reference
    out.put(p.picture_coding_type, 3);            // picture_coding_type
    out.put(0xffff, 16);                          // vbv_delay (variable rate)
    if (p.picture_coding_type == 2 || p.picture_coding_type == 3) {
        // MPEG-2 pins these two older fields to 0 and 7; the vector range in use is carried by the
        // f_code fields of the extension.
        out.put(0, 1);                            // full_pel_forward_vector
        out.put(7, 3);                            // forward_f_code
    }
    if (p.picture_coding_type == 3) {
        out.put(0, 1);                            // full_pel_backward_vector
        out.put(7, 3);                            // backward_f_code
    }
    out.put(0, 1);                                // extra_bit_picture

    out.start_code(kExtensionStart);
    out.put(kPictureCodingExtension, 4);          // extension_start_code_identifier
    // One value serves both axes, matching put_vector, which codes x and y with the same r_size.
    out.put(p.forward_f_code, 4);                 // f_code[0][0]
    out.put(p.forward_f_code, 4);                 // f_code[0][1]
    out.put(p.backward_f_code, 4);                // f_code[1][0]
    out.put(p.backward_f_code, 4);                // f_code[1][1]
    out.put(p.intra_dc_precision, 2);             // intra_dc_precision
    out.put(p.picture_structure, 2);              // picture_structure
    out.put(p.top_field_first, 1);                // top_field_first
    // Must be 0 when PictureCoding::field_dct is set, since the slice coder then adds motion type
    // and dct_type bits that a decoder reads only in that case.
    out.put(p.frame_pred_frame_dct, 1);           // frame_pred_frame_dct
    out.put(0, 1);                                // concealment_motion_vectors
    // Must agree with the non_linear argument of QuantState::setup, or the scale code in the
    // slices maps to a different quantiser_scale.
    out.put(p.q_scale_type, 1);                   // q_scale_type
    // The slice coder uses DCT table zero for intra blocks and scans with kZigzag, so its slices
    // need both this flag and alternate_scan at 0.
    out.put(p.intra_vlc_format, 1);               // intra_vlc_format
    out.put(p.alternate_scan, 1);                 // alternate_scan
    out.put(0, 1);                                // repeat_first_field
    out.put(p.progressive_frame, 1);              // chroma_420_type
    out.put(p.progressive_frame, 1);              // progressive_frame
    out.put(0, 1);                                // composite_display_flag
    out.align_zero();
}

} // namespace kmedia::mpeg2
