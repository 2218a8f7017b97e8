// "MainConcept MJPG Video Decoder": MJPG frames (as the AVI Splitter delivers them) in, YUY2
// out. A frame that does not decode, or decodes to another size, is dropped.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "dshowkit/transform.h"
#include "media/jpeg/jpeg_decoder.h"

namespace kcodecs {

class MjpgDecoder final : public dsk::TransformFilter {
public:
  MjpgDecoder();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<MjpgDecoder>(riid, ppv); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

  // Frames that could not be decoded since the filter was created.
  long BadFrames() const { return badFrames_; }

private:
  int width_ = 0, height_ = 0;
  REFERENCE_TIME avgTime_ = 0;
  kmedia::jpeg::JpegDecoder coder_;
  std::vector<uint8_t> frame_;
  long badFrames_ = 0;
};

}  // namespace kcodecs
