// "MainConcept MJPG Video Encoder": YUY2 frames in, one JPEG image (two field images when
// interlaced) per frame out as MJPG video. Quality and interlacing come through the
// parameter interface and take effect from the next frame.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <vector>

#include "queued_encoder.h"
#include "media/jpeg/jpeg_encoder.h"
#include "param_store.h"

namespace kcodecs {

class MjpgEncoder final : public QueuedEncoder, public CodecParameters {
public:
  MjpgEncoder();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<MjpgEncoder>(riid, ppv); }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
  // Reconfigures the coder when the committed parameters changed; false on a bad size.
  bool Prepare();

  int width_ = 0, height_ = 0;
  long inStride_ = 0;
  REFERENCE_TIME avgTime_ = 0;
  kmedia::jpeg::JpegEncoder coder_;
  bool configured_ = false;
  unsigned generation_ = ~0u;
  std::vector<uint8_t> packet_;
};

}  // namespace kcodecs
