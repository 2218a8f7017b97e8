// Test streams for the decoder suites: a moving picture and a tone, our encoders' output of
// them (captured from a real encoder graph), and the native fixture's ffmpeg streams cut into
// samples the way a demultiplexer delivers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder_harness.h"

namespace dectest {

// A smooth picture with a box that moves with n (limited-range YUY2).
std::vector<uint8_t> Pattern(int width, int height, int n);
dsk::MediaType Yuy2Type(int width, int height, REFERENCE_TIME avg);
std::vector<TestSample> PatternFrames(int width, int height, REFERENCE_TIME avg, int count);

// Interleaved 16-bit tone of `hz` at `amplitude`, in samples of `chunk` frames with times.
std::vector<int16_t> Tone(int rate, int channels, int frames, double hz, double amplitude = 8000);
std::vector<TestSample> PcmSamples(const std::vector<int16_t>& pcm, int rate, int channels, int chunk);

struct Encoded {
  HRESULT hr = E_FAIL;
  dsk::MediaType type;
  std::vector<TestSample> samples;
};
// Runs in -> encoder -> sink and keeps the encoder's samples; gop > 0 sets its GOP length.
Encoded Encode(const CLSID& encoder, const dsk::MediaType& inType, const std::vector<TestSample>& in, int gop = 0);

// An MPEG-2 video elementary stream cut into one sample per picture (headers in front go with
// the picture), each stamped with its display time from the temporal reference.
std::vector<TestSample> SplitMpeg2Pictures(const std::vector<uint8_t>& es, REFERENCE_TIME avg);
// MPEG-2 video type (MPEG2VIDEOINFO) of a picture size, with the sequence header bytes.
dsk::MediaType Mpeg2Type(int width, int height, REFERENCE_TIME avg, const std::vector<uint8_t>& sequenceHeader);
// Layer II frames cut into samples of `perSample` frames, with times.
std::vector<TestSample> SplitLayer2(const std::vector<uint8_t>& es, int perSample);
dsk::MediaType Layer2Type(int rate, int channels, int kbps);

// Samples of all the data of the received samples, concatenated.
std::vector<int16_t> JoinPcm(const std::vector<Received>& out);
// Frequency of channel 0 from its rising zero crossings.
double ToneFrequency(const std::vector<int16_t>& pcm, int channels, int rate);

}  // namespace dectest
