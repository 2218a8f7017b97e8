// Parses and reconstructs the macroblocks of one CAVLC slice.
#pragma once

#include <string>
#include <vector>

#include "media/h264/fast_bits.h"
#include "media/h264/macroblock.h"
#include "media/h264/params.h"
#include "media/h264/picture.h"
#include "media/h264/row_deblocker.h"

namespace kmedia::h264 {

struct SliceDecodeJob {
    const Sps* sps = nullptr;
    const Pps* pps = nullptr;
    const SliceHeader* header = nullptr;
    Picture* rec = nullptr;
    MbGrid* grid = nullptr;
    const std::vector<const Picture*>* refs = nullptr;  // list 0; null entries are missing pictures
    int slice_index = 0;
    // Told as macroblock rows complete; only when every earlier macroblock is rebuilt too.
    RowProgress* progress = nullptr;
};

// Decodes slice_data() from br up to the RBSP stop bit at bit `stop_bit`.
// Returns an empty string, or why the slice is refused; *decoded counts the
// macroblocks reconstructed.
std::string decode_slice_data(FastBitReader& br, size_t stop_bit, const SliceDecodeJob& job, int* decoded);

} // namespace kmedia::h264
