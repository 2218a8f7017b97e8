/*
 * Compresses each YUY2 frame into a JPEG packet that stands alone. Connecting the input records
 * the frame size and invalidates the coder's setup; Transform then calls Prepare before each
 * frame, which configures the coder again only if the connection or the committed parameters
 * changed. The packet is built in packet_ and copied out once its size is known to fit the output
 * sample.
 */
#include "mjpg_encoder.h"
#include "factories.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "codec_types.h"

namespace kcodecs {
namespace {

// Lowest, highest and default value; interlacing is a 0 or 1 switch and starts off.
const ParamSpec kParams[] = {
    {&kestrel_codecs::kParamMjpgQuality, 0, 100, kestrel_codecs::kMjpgDefaultQuality},
    {&kestrel_codecs::kParamMjpgInterlaced, 0, 1, 0},
};

}  // namespace

MjpgEncoder::MjpgEncoder()
    : QueuedEncoder(kestrel_codecs::kMjpgEncoderClsid), CodecParameters(kParams) {}

HRESULT MjpgEncoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_codecs::kCodecParametersIid)
    return dsk::GetInterface(static_cast<kestrel_codecs::ICodecParameters*>(this), ppv);
  return QueuedEncoder::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT MjpgEncoder::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat vf;
  if (!dsk::GetVideoFormat(mt, vf) || vf.bitCount != 16 || vf.width <= 0 || vf.width % 2 || vf.height == 0 ||
      vf.width > 8192 || std::abs(vf.height) > 8192)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT MjpgEncoder::GetOutputType(int index, dsk::MediaType& mt) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = MakeMjpgType(width_, height_, avgTime_);
  return S_OK;
}

HRESULT MjpgEncoder::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  if (out.majortype != MEDIATYPE_Video || out.subtype != MjpgSubtype()) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat a, b;
  if (!dsk::GetVideoFormat(in, a) || !dsk::GetVideoFormat(out, b)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Heights are compared without their sign, so types that differ only in row order still match.
  if (b.width != a.width || std::abs(b.height) != std::abs(a.height)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT MjpgEncoder::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 4);
  // A compressed size is not known in advance, so buffers are requested for the bound that
  // MaxMjpgFrameBytes gives for this frame size.
  request.cbBuffer = std::max<long>(request.cbBuffer, MaxMjpgFrameBytes(width_, height_));
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT MjpgEncoder::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    dsk::VideoFormat vf;
    dsk::GetVideoFormat(input_->CurrentMediaType(), vf);
    width_ = vf.width;
    height_ = std::abs(vf.height);
    // Rows are taken as packed without padding, at 2 bytes per pixel: a width of 720 gives 1440
    // bytes.
    inStride_ = static_cast<long>(width_) * 2;
    avgTime_ = vf.avgTimePerFrame;
    // A new connection may change the size while the parameter generation stays the same; without
    // this, Prepare would keep the coder at the old size.
    configured_ = false;
  }
  return S_OK;
}

bool MjpgEncoder::Prepare() {
  // The generation is read before the parameters. If a commit falls between the two, the older
  // number is stored and the next frame configures again, so the change is not missed.
  const unsigned generation = params_.Generation();
  if (configured_ && generation == generation_) return true;
  kmedia::jpeg::EncoderConfig config;
  config.width = width_;
  config.height = height_;
  config.quality = params_.Get(kestrel_codecs::kParamMjpgQuality);
  // Two fields of equal height need an even number of lines, so an odd height is coded as
  // progressive even when interlacing is on.
  const bool interlaced = params_.Get(kestrel_codecs::kParamMjpgInterlaced) != 0 && height_ % 2 == 0;
  config.field_order = interlaced ? kmedia::jpeg::FieldOrder::top_field_first : kmedia::jpeg::FieldOrder::progressive;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1 and caps
  // large machines at 8.
  config.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  // After a failure configured_ stays false, so the next frame tries again instead of using a
  // coder that was not set up.
  configured_ = coder_.configure(config) == kmedia::jpeg::EncodeStatus::ok;
  generation_ = generation;
  return configured_;
}

HRESULT MjpgEncoder::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
  // At 1920 x 1080 a full frame is 3840 * 1080 = 4147200 bytes. The check keeps the coder from
  // reading past the sample's data; bytes beyond a full frame are ignored.
  if (in->GetActualDataLength() < inStride_ * height_) return S_FALSE;  // a short frame is dropped
  if (!Prepare()) return E_FAIL;
  if (coder_.encode(src, static_cast<size_t>(inStride_), packet_) != kmedia::jpeg::EncodeStatus::ok) return E_FAIL;
  // The allocator's buffer is fixed while packet sizes vary, so this check must come before the
  // copy.
  if (static_cast<long>(packet_.size()) > out->GetSize()) return E_FAIL;
  std::memcpy(dst, packet_.data(), packet_.size());
  out->SetActualDataLength(static_cast<long>(packet_.size()));
  out->SetSyncPoint(TRUE);
  return S_OK;
}

HRESULT CreateMjpgEncoder(REFIID riid, void** ppv) { return MjpgEncoder::Create(riid, ppv); }

}  // namespace kcodecs
