// "MainConcept AAC Encoder": PCM (16- or 24-bit, mono or stereo, 32, 44.1 or 48 kHz) in, raw
// AAC-LC frames out (MEDIASUBTYPE_RAW_AAC1 with the AudioSpecificConfig after the
// WAVEFORMATEX). Frame times follow the first input sample's time.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "dshowkit/transform.h"
#include "media/aac/encoder.h"
#include "param_store.h"

namespace kcodecs {

class AacEncoderFilter final : public dsk::TransformFilter, public CodecParameters {
public:
  AacEncoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AacEncoderFilter>(riid, ppv); }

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
  bool Configure(const AM_MEDIA_TYPE& mt, kmedia::aac::AacEncoderConfig& config) const;
  HRESULT DeliverPackets();

  kmedia::aac::AacEncoderConfig config_;
  kmedia::aac::AacEncoder coder_;
  bool open_ = false;
  bool haveBase_ = false;
  REFERENCE_TIME base_ = 0;
  std::vector<kmedia::aac::AacPacket> packets_;
};

}  // namespace kcodecs
