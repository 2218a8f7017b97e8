// "MainConcept MPEG Multiplexer": MPEG-2 video and Layer II audio into an MPEG-2 program stream.
// Packs go to the file as they are made, so a file cut off by a killed process plays up to
// the last pack written.
#pragma once

#include <cstdint>
#include <memory>

#include "mux_filter.h"

namespace kcodecs {

class MpegMux final : public MuxFilter {
public:
  MpegMux();
  ~MpegMux() override;
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<MpegMux>(riid, ppv); }

protected:
  bool Start(FileSink& file, const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio, uint32_t fragmentMs) override;
  bool Write(bool video, std::span<const uint8_t> data, REFERENCE_TIME start, bool sync) override;
  bool Finish() override;

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kcodecs
