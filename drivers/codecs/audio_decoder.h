// What the MPEG audio and AAC decoders share: a 16-bit PCM output type at the stream's rate
// and channel count, and an output clock that runs on from the input times. The clock follows
// the input when the two part by more than a few milliseconds (a gap or a jump in the stream);
// otherwise the decoded sound runs on without gaps or overlaps.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <vector>

#include "decoder_filter.h"

namespace kcodecs {

class AudioDecoderFilter : public DecoderFilter {
public:
  AudioDecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName);

  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  long OutputBufferSize() override { return kBufferBytes; }
  long OutputBufferCount() override { return 8; }

  // Units that did not decode since the filter was created.
  long BadFrames() const { return badFrames_; }

protected:
  static constexpr long kBufferBytes = 64 * 1024;

  // The output format: taken from the input type at connection.
  void SetOutputFormat(int sampleRate, int channels) { rate_ = sampleRate, channels_ = channels; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // Input time t belongs to the output sample that is `ahead` samples (per channel) after the
  // next one delivered: resynchronises the clock when needed.
  void SyncClock(REFERENCE_TIME t, int64_t ahead = 0);
  // Delivers interleaved PCM of `channels` channels (converted to the output's count) at the
  // clock's time, in as many samples as it takes.
  void DeliverPcm(const int16_t* pcm, size_t frames, int channels);
  void ResetClock() { haveClock_ = false; }
  void CountBadFrame() { ++badFrames_; }

private:
  int rate_ = 48000, channels_ = 2;
  bool haveClock_ = false;
  REFERENCE_TIME clockStart_ = 0;  // time of the first sample since the clock was set
  int64_t clockFrames_ = 0;        // samples per channel delivered since then
  std::vector<int16_t> mixed_;
  long badFrames_ = 0;
};

}  // namespace kcodecs
