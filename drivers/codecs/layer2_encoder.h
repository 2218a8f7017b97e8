// "MainConcept Layer II Audio Encoder": PCM (16- or 24-bit, mono or stereo, 32, 44.1 or 48 kHz)
// in, MPEG-1 Layer II frames out. Frame times follow the first input sample's time.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <vector>

#include "dshowkit/transform.h"
#include "media/mpa/layer2_encoder.h"
#include "param_store.h"

namespace kcodecs {

class Layer2EncoderFilter final : public dsk::TransformFilter, public CodecParameters, kmedia::mpa::PacketSink {
public:
  Layer2EncoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<Layer2EncoderFilter>(riid, ppv); }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Receive(IMediaSample* sample) override;
  void OnEndOfStream() override;
  void OnBeginFlush() override;

protected:
  HRESULT OnStop() override;

private:
  bool on_packet(std::span<const uint8_t> frame, int64_t first_sample) override;
  bool Configure(const AM_MEDIA_TYPE& mt, kmedia::mpa::EncoderConfig& config) const;

  kmedia::mpa::EncoderConfig config_;
  kmedia::mpa::Layer2Encoder coder_;
  bool open_ = false;
  bool haveBase_ = false;
  REFERENCE_TIME base_ = 0;
  HRESULT deliverResult_ = S_OK;
};

}  // namespace kcodecs
