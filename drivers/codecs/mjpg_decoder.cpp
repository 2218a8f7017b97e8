/*
 * Decodes each JPEG picture into a YUY2 frame of the size fixed when the input connected. That
 * size determines the offered output type and the buffer size, and every decoded picture is
 * checked against it. Decoding goes into frame_ first, so the output sample is written only once
 * the picture has proved good.
 */
#include "mjpg_decoder.h"
#include "factories.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec_types.h"
#include "codecs.h"

namespace kcodecs {

MjpgDecoder::MjpgDecoder()
    : TransformFilter(kestrel_codecs::kMjpgDecoderClsid, false, kestrel_codecs::kMjpgDecoderInPin,
                      kestrel_codecs::kMjpgDecoderOutPin) {}

HRESULT MjpgDecoder::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MjpgSubtype()) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat vf;
  // YUY2 stores pixels in pairs, hence the even width. A negative height passes, as its sign only
  // tells the row order. The limit of 8192 keeps the largest frame at 8192 * 8192 * 2 = 134217728
  // bytes, within a long.
  if (!dsk::GetVideoFormat(mt, vf) || vf.width <= 0 || vf.width % 2 || vf.height == 0 || vf.width > 8192 ||
      std::abs(vf.height) > 8192)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT MjpgDecoder::GetOutputType(int index, dsk::MediaType& mt) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), width_, height_, 16, avgTime_);
  return S_OK;
}

HRESULT MjpgDecoder::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  if (out.majortype != MEDIATYPE_Video || out.subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat a, b;
  if (!dsk::GetVideoFormat(in, a) || !dsk::GetVideoFormat(out, b)) return VFW_E_TYPE_NOT_ACCEPTED;
  return (b.width == a.width && std::abs(b.height) == std::abs(a.height) && b.bitCount == 16)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MjpgDecoder::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 2);
  // YUY2 takes 2 bytes per pixel: 1920 x 1080 needs 4147200 bytes.
  request.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(width_) * height_ * 2);
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the actual size is checked.
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT MjpgDecoder::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    dsk::VideoFormat vf;
    dsk::GetVideoFormat(input_->CurrentMediaType(), vf);
    width_ = vf.width;
    // The sign has to go: the height serves as a factor in buffer sizes and is compared with the
    // decoded height in Transform.
    height_ = std::abs(vf.height);
    avgTime_ = vf.avgTimePerFrame;
  }
  return S_OK;
}

HRESULT MjpgDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
  const long length = in->GetActualDataLength();
  int w = 0, h = 0;
  // The length is tested first, so the cast to size_t never sees a negative number. A bad picture
  // is counted and answered with S_FALSE, not an error, so that it costs one frame and not the
  // stream.
  if (length <= 0 ||
      coder_.decode_yuy2({src, static_cast<size_t>(length)}, frame_, w, h) != kmedia::jpeg::DecodeStatus::ok ||
      w != width_ || h != height_) {
    ++badFrames_;
    return S_FALSE;
  }
  const long bytes = static_cast<long>(width_) * height_ * 2;
  if (out->GetSize() < bytes) return E_FAIL;
  std::memcpy(dst, frame_.data(), static_cast<size_t>(bytes));
  out->SetActualDataLength(bytes);
  // Each JPEG decodes without its neighbours, so every frame is a sync point.
  out->SetSyncPoint(TRUE);
  return S_OK;
}

HRESULT CreateMjpgDecoder(REFIID riid, void** ppv) { return MjpgDecoder::Create(riid, ppv); }

}  // namespace kcodecs
