/*
 * Wraps the media library's MPEG-2 encoder as a transform from YUY2 frames to coded pictures.
 * Connecting the input records the picture's size and timing and opens the coder, which the output
 * type, the buffer size and the transform all rely on afterwards. During a transform the coder
 * hands its picture back through a sink callback into a member buffer, from which it is copied to
 * the output sample. Stopping replaces the coder, which is when changed parameters are read again.
 */
#include "mpeg2_encoder.h"
#include "factories.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs.h"

namespace kcodecs {
namespace {

const ParamSpec kParams[] = {
    {&kestrel_codecs::kParamBitrate, 0, 80000000, 0},  // 0: chosen for the picture size
    {&kestrel_codecs::kParamGopLength, 0, 300, 0},     // 0: about half a second
};

}  // namespace

Mpeg2EncoderFilter::Mpeg2EncoderFilter()
    : QueuedEncoder(kestrel_codecs::kMpeg2EncoderClsid), CodecParameters(kParams) {}

HRESULT Mpeg2EncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_codecs::kCodecParametersIid)
    return dsk::GetInterface(static_cast<kestrel_codecs::ICodecParameters*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return dsk::GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return QueuedEncoder::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT Mpeg2EncoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat vf;
  // YUY2 packs two pixels into four bytes with shared chroma, so an odd width would leave half a
  // pair. The height may carry a sign, so its magnitude is checked here and stored by OnConnect.
  if (!dsk::GetVideoFormat(mt, vf) || vf.bitCount != 16 || vf.width < 16 || vf.width % 2 || vf.width > 1920 ||
      std::abs(vf.height) < 16 || std::abs(vf.height) > 1088)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Builds the configuration from the members set by OnConnect and the current parameters. On
// failure coder_ is left null, the state that GetOutputType and Transform test for.
bool Mpeg2EncoderFilter::Open() {
  kmedia::Mpeg2EncoderConfig c;
  c.width = width_;
  c.height = height_;
  // A format without a frame time counts as 29.97 frames a second, in 100 ns units.
  const REFERENCE_TIME avg = avgTime_ > 0 ? avgTime_ : 333667;
  // MPEG-2 knows a fixed set of rates; the usual ones are named exactly.
  struct Rate { REFERENCE_TIME lo, hi; int num, den; };
  // The ranges absorb rounding in the frame time and do not overlap: 333667 gives 30000/1001,
  // while 333333 gives 30/1. A time outside them, such as 1000000, keeps the 30000/1001 set below.
  constexpr Rate kRates[] = {{166000, 166700, 60, 1},       {166800, 166900, 60000, 1001},
                             {200000, 200000, 50, 1},       {333000, 333400, 30, 1},
                             {333600, 333700, 30000, 1001}, {400000, 400000, 25, 1},
                             {416600, 416700, 24, 1},       {417000, 417200, 24000, 1001}};
  c.frame_rate_num = 30000;
  c.frame_rate_den = 1001;
  for (const Rate& r : kRates)
    if (avg >= r.lo && avg <= r.hi) c.frame_rate_num = r.num, c.frame_rate_den = r.den;
  c.field_order = interlaced_ ? kmedia::FieldOrder::top_field_first : kmedia::FieldOrder::progressive;
  c.bitrate = params_.Get(kestrel_codecs::kParamBitrate);
  c.gop_length = params_.Get(kestrel_codecs::kParamGopLength);
  c.threads = 0;
  coder_ = std::make_unique<kmedia::Mpeg2VideoEncoder>();
  // The filter passes itself as the sink, so coded pictures arrive in on_picture.
  if (coder_->open(c, *this) != kmedia::VideoEncodeStatus::ok) {
    coder_.reset();
    return false;
  }
  return true;
}

HRESULT Mpeg2EncoderFilter::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    dsk::VideoFormat vf;
    dsk::GetVideoFormat(input_->CurrentMediaType(), vf);
    width_ = vf.width;
    height_ = std::abs(vf.height);
    avgTime_ = vf.avgTimePerFrame;
    interlaced_ = vf.interlaced;
    // Opening already at connection lets a configuration the coder refuses reject the input type,
    // and gives GetOutputType a coder to ask for its bit rate.
    if (!Open()) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT Mpeg2EncoderFilter::OnStop() {
  HRESULT hr = QueuedEncoder::OnStop();
  dsk::AutoLock lock(receiveLock_);
  if (coder_) Open();  // the next run opens with a new sequence and GOP
  return hr;
}

HRESULT Mpeg2EncoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  if (!input_->IsConnected() || !coder_) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt.Clear();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  mt.formattype = FORMAT_MPEG2Video;
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = TRUE;
  auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormat(sizeof(MPEG2VIDEOINFO)));
  if (!mvi) return E_OUTOFMEMORY;
  mvi->hdr.rcSource = mvi->hdr.rcTarget = {0, 0, width_, height_};
  mvi->hdr.AvgTimePerFrame = avgTime_;
  // Taken from the coder, because the parameter may be 0, which names no rate.
  mvi->hdr.dwBitRate = static_cast<DWORD>(coder_->config().bitrate);
  mvi->hdr.dwPictAspectRatioX = 16;
  mvi->hdr.dwPictAspectRatioY = 9;
  if (interlaced_) mvi->hdr.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
  mvi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  mvi->hdr.bmiHeader.biWidth = width_;
  mvi->hdr.bmiHeader.biHeight = height_;
  mvi->dwProfile = 4;  // Main profile
  mvi->dwLevel = width_ > 720 ? 4 : 8;  // High or Main level
  return S_OK;
}

HRESULT Mpeg2EncoderFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  if (out.majortype != MEDIATYPE_Video || out.subtype != MEDIASUBTYPE_MPEG2_VIDEO ||
      out.formattype != FORMAT_MPEG2Video || out.cbFormat < sizeof(MPEG2VIDEOINFO) - 4)
    return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat a;
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(out.pbFormat);
  if (!dsk::GetVideoFormat(in, a)) return VFW_E_TYPE_NOT_ACCEPTED;
  return mvi->hdr.bmiHeader.biWidth == a.width ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Mpeg2EncoderFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 4);
  // Three bytes a pixel plus 64 KB exceeds the raw frame's two bytes a pixel: 1920x1080 asks for
  // 6286336 bytes. Transform fails on a picture that does not fit.
  request.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(width_) * height_ * 3 + 65536);
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the actual size is compared.
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

// Keeps a copy for Transform, which expects this call to have happened by the time encode returns.
// A later picture replaces an earlier one.
bool Mpeg2EncoderFilter::on_picture(const kmedia::EncodedPicture& picture) {
  picture_.assign(picture.data.begin(), picture.data.end());
  keyframe_ = picture.keyframe;
  return true;
}

HRESULT Mpeg2EncoderFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (!coder_) return E_UNEXPECTED;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
  // Rows are taken as tightly packed, two bytes a pixel; a 720x576 frame needs 829440 bytes. A
  // shorter sample is skipped without an error.
  if (in->GetActualDataLength() < static_cast<long>(width_) * height_ * 2) return S_FALSE;
  // Emptied first, so that a frame for which the coder gives no picture is noticed below instead
  // of sending the previous picture again.
  picture_.clear();
  if (coder_->encode(src, static_cast<size_t>(width_) * 2) != kmedia::VideoEncodeStatus::ok) return E_FAIL;
  if (picture_.empty()) return S_FALSE;
  if (static_cast<long>(picture_.size()) > out->GetSize()) return E_FAIL;
  std::memcpy(dst, picture_.data(), picture_.size());
  out->SetActualDataLength(static_cast<long>(picture_.size()));
  out->SetSyncPoint(keyframe_ ? TRUE : FALSE);
  return S_OK;
}

HRESULT CreateMpeg2Encoder(REFIID riid, void** ppv) { return Mpeg2EncoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
