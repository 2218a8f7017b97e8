// "MainConcept MP4 Multiplexer": H.264 (AVC1) and AAC into fragmented MP4, a fragment about
// every interleaving time, so a file cut off by a killed process plays up to its last fragment.
#pragma once

#include <cstdint>
#include <memory>

#include "media/mp4/fragmented_writer.h"
#include "mux_filter.h"

namespace kcodecs {

class Mp4Mux final : public MuxFilter {
public:
  Mp4Mux();
  ~Mp4Mux() override;
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<Mp4Mux>(riid, ppv); }

protected:
  bool Start(FileSink& file, const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio,
             uint32_t fragmentMs) override;
  bool Write(bool video, std::span<const uint8_t> data, REFERENCE_TIME start, bool sync) override;
  bool Finish() override;

private:
  class Sink;
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<kmedia::FragmentedMp4Writer> writer_;
  uint32_t audioRate_ = 48000;
  int64_t lastDts_[2] = {INT64_MIN, INT64_MIN};
};

}  // namespace kcodecs
