// The 32-band polyphase filter bank of MPEG-1 audio (ISO/IEC 11172-3 Annex C
// analysis, 2.4.3.2 synthesis), in single precision. Both matrixing steps use
// the cosine symmetries to halve their work.
#pragma once

#include <array>

namespace kmedia::mpa {

// Full 512-entry synthesis window D[i], built once from the table's half.
const std::array<float, 512>& synthesis_window();

class AnalysisFilter {
public:
    // Takes 32 new samples (oldest first, full scale +-1) and gives one sample
    // of each of the 32 subbands.
    void process(const float in[32], float out[32]);

private:
    std::array<float, 1024> x_{};  // history, doubled so 512 consecutive values are always contiguous
    int pos_ = 0;
};

class SynthesisFilter {
public:
    // Takes one sample of each subband and gives 32 output samples (oldest first).
    void process(const float in[32], float out[32]);

private:
    std::array<float, 2048> v_{};  // doubled ring of the 1024 V values
    int pos_ = 0;
};

} // namespace kmedia::mpa
