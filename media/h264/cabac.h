// CABAC arithmetic decoding engine (9.3.1.2, 9.3.3.2): context states and
// the decision, bypass and terminate decoders.
#pragma once

#include <algorithm>
#include <cstdint>

#include "media/h264/cabac_tables.h"
#include "media/h264/fast_bits.h"

namespace kmedia::h264 {

// Decodes binary decisions from a bit stream by splitting an interval. range_ is the interval's
// width and offset_ the stream's place in it, while state_ and mps_ hold each context's adaptive
// probability and likelier bin. Call init_contexts() and init_engine() before decoding; every
// decoding call then moves the shared interval and reader on, so calls must follow the syntax
// order exactly. The reader is held by reference and must outlive the decoder.
class CabacDecoder {
public:
    explicit CabacDecoder(FastBitReader& br) : br_(br) {}

    // slice_type_index: 0 for I slices, 1 + cabac_init_idc for P slices.
    void init_contexts(int slice_type_index, int slice_qp) {
        const int qp = std::clamp(slice_qp, 0, 51);
        for (int i = 0; i < kCabacContexts; ++i) {
            const CabacInit& c = kCabacInit[slice_type_index][i];
            const int pre = std::clamp(((c.m * qp) >> 4) + c.n, 1, 126);
            // Distance from the middle gives the state, the side gives the bin: 63 and 64 both
            // yield state 0, with likelier bin 0 and 1.
            state_[i] = static_cast<uint8_t>(pre <= 63 ? 63 - pre : pre - 64);
            mps_[i] = pre > 63;
        }
    }
    // Returns false when the first nine bits are not a valid start.
    bool init_engine() {
        range_ = 510;
        offset_ = br_.get_bits(9);
        return offset_ < 510 && !br_.overrun();
    }

    int decision(int ctx) {
        // range_ is 256 to 510 here, so these two bits pick one of four columns; 510 picks column
        // 3.
        uint32_t lps = kRangeLps[state_[ctx]][(range_ >> 6) & 3];
        range_ -= lps;
        int bin;
        if (offset_ >= range_) {
            bin = !mps_[ctx];
            offset_ -= range_;
            range_ = lps;
            // At state 0 both bins are about equally likely, so a miss swaps them.
            if (state_[ctx] == 0) mps_[ctx] = static_cast<uint8_t>(1 - mps_[ctx]);
            state_[ctx] = kTransLps[state_[ctx]];
        } else {
            bin = mps_[ctx];
            if (state_[ctx] < 62) ++state_[ctx];
        }
        // Doubling until range_ is at least 256 restores what the column lookup relies on.
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | static_cast<uint32_t>(br_.get_bit());
        }
        return bin;
    }
    int bypass() {
        // Doubling the offset instead of halving the range codes an even chance, leaving range_
        // and the contexts unchanged.
        offset_ = (offset_ << 1) | static_cast<uint32_t>(br_.get_bit());
        if (offset_ >= range_) {
            offset_ -= range_;
            return 1;
        }
        return 0;
    }
    int terminate() {
        range_ -= 2;
        if (offset_ >= range_) return 1;  // no renormalisation: the stream ends or PCM follows
        while (range_ < 256) {
            range_ <<= 1;
            offset_ = (offset_ << 1) | static_cast<uint32_t>(br_.get_bit());
        }
        return 0;
    }
    bool overrun() const { return br_.overrun(); }

private:
    FastBitReader& br_;
    uint32_t range_ = 510, offset_ = 0;
    uint8_t state_[kCabacContexts] = {};
    uint8_t mps_[kCabacContexts] = {};
};

} // namespace kmedia::h264
