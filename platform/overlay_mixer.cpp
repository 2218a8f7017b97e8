/*
 * Converts each input picture to RGB32 of the same size, one sample in and one sample out.
 * Connecting the input settles the picture size, from which the single output type is built;
 * OnConnect then caches both layouts for Transform. The output layout can still change while
 * streaming, when a buffer from downstream arrives with a new type attached.
 */
#include "overlay_mixer.h"

#include <dvdmedia.h>

namespace kplat {

OverlayMixer::OverlayMixer() : TransformFilter(CLSID_OverlayMixer, false, L"Input0", L"Output") {}

HRESULT OverlayMixer::Create(REFIID riid, void** ppv) { return dsk::CreateInstance<OverlayMixer>(riid, ppv); }

HRESULT OverlayMixer::CheckInputType(const AM_MEDIA_TYPE& mt) {
  FrameLayout layout;
  return DescribeFrame(mt, layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers one type, built from the input's, so the input has to be connected before an output type
// can be listed.
HRESULT OverlayMixer::GetOutputType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  FrameLayout in;
  if (!DescribeFrame(Input()->CurrentMediaType(), in)) return VFW_E_NOT_CONNECTED;
  mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_RGB32, BI_RGB, in.width, in.height, 32, in.avgTimePerFrame);
  return S_OK;
}

HRESULT OverlayMixer::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  FrameLayout src, dst;
  if (!DescribeFrame(in, src) || !DescribeFrame(out, dst)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Either row order of RGB32 at the input's size.
  if (dst.layout != PixelLayout::kRgb32 || dst.width != src.width || dst.height != src.height)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT OverlayMixer::OnConnect(PIN_DIRECTION dir) {
  // Transform reads these cached layouts for every sample instead of parsing the media types
  // again.
  if (dir == PINDIR_INPUT) DescribeFrame(Input()->CurrentMediaType(), in_);
  else DescribeFrame(Output()->CurrentMediaType(), out_);
  return S_OK;
}

HRESULT OverlayMixer::Transform(IMediaSample* in, IMediaSample* out) {
  // A downstream renderer may change the row order or stride on the fly.
  AM_MEDIA_TYPE* changed = nullptr;
  // S_OK means a type is attached to this buffer; an unchanged type gives S_FALSE and out_ stays
  // as it was.
  if (out->GetMediaType(&changed) == S_OK && changed) {
    FrameLayout layout;
    const bool ok = DescribeFrame(*changed, layout) && layout.layout == PixelLayout::kRgb32;
    // The caller owns the returned type, so it is freed before the result is looked at, on success
    // and refusal alike.
    dsk::DeleteTaskMediaType(changed);
    if (!ok) return VFW_E_TYPE_NOT_ACCEPTED;
    // Kept for later samples too, since the new type is attached only to the first buffer that
    // uses it.
    out_ = layout;
  }
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
  if (in->GetActualDataLength() < static_cast<long>(in_.FrameBytes()) ||
      out->GetSize() < static_cast<long>(out_.FrameBytes()) || in_.width != out_.width)
    return S_FALSE;  // drop what does not fit rather than overrun
  // For a bottom-up target, writing starts at the last row and steps back: at 640x480 the stride
  // is 2560 and the first row written lies at 479 * 2560 = 1226240.
  const int stride = out_.stride;
  if (out_.bottomUp)
    ConvertToBgra(in_, src, dst + static_cast<size_t>(out_.height - 1) * stride, -stride);
  else
    ConvertToBgra(in_, src, dst, stride);
  out->SetActualDataLength(static_cast<long>(out_.FrameBytes()));
  return S_OK;
}

}  // namespace kplat
