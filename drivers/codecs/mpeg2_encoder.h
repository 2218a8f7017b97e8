// "MainConcept MPEG-2 Video Encoder": YUY2 frames in, one MPEG-2 picture (with its sequence and
// GOP headers where a GOP opens) per frame out. Bit rate and GOP length come through the
// parameter interface and apply from the next connection or run.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <vector>

#include "queued_encoder.h"
#include "media/mpeg2v/encoder.h"
#include "encoder_page.h"
#include "param_store.h"

namespace kcodecs {

class Mpeg2EncoderFilter final : public QueuedEncoder, public CodecParameters, public EncoderPages, kmedia::EncodedPictureSink {
public:
  Mpeg2EncoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<Mpeg2EncoderFilter>(riid, ppv); }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

protected:
  HRESULT OnStop() override;

private:
  bool on_picture(const kmedia::EncodedPicture& picture) override;
  bool Open();

  int width_ = 0, height_ = 0;
  REFERENCE_TIME avgTime_ = 0;
  bool interlaced_ = false;
  std::unique_ptr<kmedia::Mpeg2VideoEncoder> coder_;
  std::vector<uint8_t> picture_;
  bool keyframe_ = false;
};

}  // namespace kcodecs
