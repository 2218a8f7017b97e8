// Test signals as interleaved 16-bit stereo PCM, and error measures against a decode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace aactest {

// Two steady tones per channel at -12 dBFS each.
std::vector<int16_t> make_tones(uint32_t rate, double seconds);
// Speech-like: a gliding voiced harmonic series shaped by formants, in syllables,
// with noisy fricatives and sharp plosive clicks between them.
std::vector<int16_t> make_speech_like(uint32_t rate, double seconds);

// Little-endian bytes of 16-bit samples, or of the same signal scaled to 24 bits.
std::vector<uint8_t> to_s16_bytes(const std::vector<int16_t>& pcm);
std::vector<uint8_t> to_s24_bytes(const std::vector<int16_t>& pcm);

// ffmpeg's decode of a file to interleaved 16-bit stereo; empty on failure.
std::vector<int16_t> ffmpeg_decode(const std::filesystem::path& file, uint32_t rate);

struct ErrorFigures {
    double snr_db = 0;        // whole signal
    double seg_snr_db = 0;    // mean over 1024-sample segments with signal, capped at 60 dB
    double gain_db = 0;       // decoded level against the input
};
// Mean noise-to-mask ratio in dB of decoded[n + delay] against input[n] (left
// channel), with masks from our own psychoacoustic model on 2048-sample blocks;
// worst_band_db is the 99th percentile over all bands and blocks.
struct MaskFigures {
    double mean_nmr_db = 0;
    double worst_band_db = 0;
};
MaskFigures noise_to_mask(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int delay_frames,
                          uint32_t rate);

// Compares decoded[n + delay] with input[n] over the input's length.
ErrorFigures compare(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int delay_frames);

} // namespace aactest
