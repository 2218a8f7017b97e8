// Per-macroblock state kept for a whole picture: what neighbour prediction
// (intra modes, motion vectors, CAVLC contexts) and deblocking need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kmedia::h264 {

enum class MbKind : uint8_t { unavailable, i4x4, i16x16, ipcm, inter, skip };

inline bool is_intra(MbKind k) { return k == MbKind::i4x4 || k == MbKind::i16x16 || k == MbKind::ipcm; }

struct Mv {
    int16_t x = 0, y = 0;
    bool operator==(const Mv&) const = default;
};

// Per 4x4 luma block arrays are raster ordered (y * 4 + x) within the macroblock.
struct MbInfo {
    MbKind kind = MbKind::unavailable;
    int8_t qp = 0;
    uint8_t cbp = 0;
    int slice = -1;
    int8_t intra4x4_mode[16] = {};
    uint8_t total_coeff[16] = {};        // luma, CAVLC TotalCoeff (AC count for Intra16x16)
    uint8_t total_coeff_chroma[2][4] = {};
    Mv mv[16];
    int8_t ref_idx[16] = {};              // -1 intra / none
    int16_t ref_pic[16] = {};             // Picture::id of the reference, for deblocking
    // Deblocking controls of the slice this macroblock belongs to.
    uint8_t deblock_idc = 0;
    int8_t alpha_offset = 0, beta_offset = 0;
    int8_t chroma_qp_offset = 0;
    // CABAC contexts: coded_block_flag bits (0-15 luma 4x4 by raster index,
    // 16-17 chroma DC, 18-25 chroma AC, 26 luma DC), motion vector
    // differences and the chroma prediction mode.
    uint32_t coded_flags = 0;
    Mv mvd[16];
    uint8_t chroma_pred_mode = 0;
    bool qp_delta_nonzero = false;

    // Clears everything but `slice`, which other threads may be reading.
    void reset_coding() {
        kind = MbKind::unavailable;
        qp = 0;
        cbp = 0;
        std::memset(intra4x4_mode, 0, sizeof intra4x4_mode);
        std::memset(total_coeff, 0, sizeof total_coeff);
        std::memset(total_coeff_chroma, 0, sizeof total_coeff_chroma);
        for (auto& m : mv) m = Mv{};
        std::memset(ref_idx, 0, sizeof ref_idx);
        std::memset(ref_pic, 0, sizeof ref_pic);
        deblock_idc = 0;
        alpha_offset = beta_offset = chroma_qp_offset = 0;
        coded_flags = 0;
        for (auto& m : mvd) m = Mv{};
        chroma_pred_mode = 0;
        qp_delta_nonzero = false;
    }
};

class MbGrid {
public:
    void reset(int mb_width, int mb_height);
    int width() const { return w_; }
    int height() const { return h_; }
    MbInfo& at(int mbx, int mby) { return mbs_[static_cast<std::size_t>(mby) * w_ + mbx]; }
    const MbInfo& at(int mbx, int mby) const { return mbs_[static_cast<std::size_t>(mby) * w_ + mbx]; }
    // Macroblock (mbx, mby) when inside the picture and in slice `slice`, else null.
    const MbInfo* available(int mbx, int mby, int slice) const;

    // The 4x4 luma block at offset (bx, by) in 4x4 units from the current
    // macroblock's top-left, bx in -1..4, by in -1..3. Blocks of the current
    // macroblock count only when their bit in `done` (raster 4x4) is set.
    // Returns null when unavailable; *index receives the raster block index.
    const MbInfo* neighbour(int mbx, int mby, int bx, int by, int slice, const MbInfo& cur, uint16_t done,
                            int* index) const;

private:
    int w_ = 0, h_ = 0;
    std::vector<MbInfo> mbs_;
};

// Motion vector predictor for a partition at (bx, by) of size (bw, bh) in 4x4
// units with reference index ref (8.4.1.3). `cur` holds the partitions
// already predicted in this macroblock (`done` marks them).
Mv predict_mv(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, uint16_t done, int bx, int by,
              int bw, int bh, int ref);
// P_Skip motion vector (8.4.1.1).
Mv predict_skip_mv(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur);

// nC for the coeff_token of luma block (raster) or chroma block (comp, raster 2x2).
int luma_nc(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int raster);
int chroma_nc(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int comp, int blk);
// Predicted Intra4x4PredMode of luma block (raster), 8.3.1.1.
int predicted_intra4x4_mode(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int raster);

} // namespace kmedia::h264
