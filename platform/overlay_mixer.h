// The Overlay Mixer stand-in: a pass-through that turns packed YUV into RGB32 so that the
// classic Video Renderer, which shows RGB only, can take the board's picture.
#pragma once

#include "dshowkit/transform.h"
#include "frame_convert.h"

namespace kplat {

class OverlayMixer : public dsk::TransformFilter {
public:
  OverlayMixer();
  static HRESULT Create(REFIID riid, void** ppv);

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;

private:
  FrameLayout in_;
  FrameLayout out_;
};

}  // namespace kplat
