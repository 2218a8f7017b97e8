// Sequence, GOP and picture level syntax of the video elementary stream:
// fill a struct, then write it.
#pragma once

#include "media/mpeg2v/bit_buffer.h"

#include <cstdint>

namespace kmedia::mpeg2 {

enum StartCode : uint8_t {
    kPictureStart = 0x00,
    kSliceStartFirst = 0x01,
    kSliceStartLast = 0xaf,
    kUserDataStart = 0xb2,
    kSequenceHeader = 0xb3,
    kSequenceError = 0xb4,
    kExtensionStart = 0xb5,
    kSequenceEnd = 0xb7,
    kGroupStart = 0xb8,
};

enum ExtensionId : uint8_t {
    kSequenceExtension = 1,
    kSequenceDisplayExtension = 2,
    kQuantMatrixExtension = 3,
    kPictureCodingExtension = 8,
};

struct SequenceParams {
    int horizontal_size = 0;
    int vertical_size = 0;
    int aspect_ratio_information = 1;  // 1 square, 2 4:3, 3 16:9
    int frame_rate_code = 4;
    int frame_rate_extension_n = 0;
    int frame_rate_extension_d = 0;
    int bit_rate_400 = 0;              // bit_rate in units of 400 bit/s
    int vbv_buffer_size = 112;         // units of 16384 bits
    int profile_and_level = 0x44;      // Main Profile, High Level
    bool progressive_sequence = true;
    bool low_delay = true;
    int video_format = 5;              // unspecified
    int colour_primaries = 1;
    int transfer_characteristics = 1;
    int matrix_coefficients = 1;
};

struct GopParams {
    int hours = 0, minutes = 0, seconds = 0, pictures = 0;
    bool closed_gop = true;
};

struct PictureParams {
    int temporal_reference = 0;
    int picture_coding_type = 1;       // 1 I, 2 P, 3 B
    int forward_f_code = 15;           // 15 = unused
    int backward_f_code = 15;
    int intra_dc_precision = 0;        // 8 + value bits
    int picture_structure = 3;         // frame
    bool top_field_first = false;
    bool frame_pred_frame_dct = true;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool progressive_frame = true;
};

// Sequence header followed by its sequence and sequence display extensions.
void write_sequence_header(BitBuffer& out, const SequenceParams& p);
void write_gop_header(BitBuffer& out, const GopParams& p);
// Picture header followed by the picture coding extension.
void write_picture_header(BitBuffer& out, const PictureParams& p);

} // namespace kmedia::mpeg2
