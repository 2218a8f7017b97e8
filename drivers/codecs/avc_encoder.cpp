/*
 * Compresses YUY2 frames to H.264. Connecting the input fixes the size and opens the coder, whose
 * SPS and PPS go into the output type, so no output type exists before that. For each frame
 * Transform calls the coder, which hands its result to on_access_unit; that keeps it in unit_
 * until Transform copies it to the output sample. Stopping reopens the coder for the next run.
 */
#include "avc_encoder.h"
#include "factories.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec_types.h"

namespace kcodecs {
namespace {

const ParamSpec kParams[] = {
    {&kestrel_codecs::kParamBitrate, 0, 100000000, 0},  // 0: chosen for the picture size
    {&kestrel_codecs::kParamGopLength, 0, 600, 0},      // 0: about one second
};

// Threads for the coder: one per processor this process may run on, at most four (each thread
// codes slices of its own, and more slices cost a little quality).
int CoderThreads() {
  DWORD_PTR mine = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || !mine) return 1;
  int n = 0;
  // Each step clears the lowest set bit, so a mask of binary 1011 counts three processors.
  for (; mine; mine &= mine - 1) ++n;
  return std::clamp(n, 1, 4);
}

}  // namespace

AvcEncoderFilter::AvcEncoderFilter()
    : QueuedEncoder(kestrel_codecs::kAvcEncoderClsid), CodecParameters(kParams) {}

HRESULT AvcEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_codecs::kCodecParametersIid)
    return dsk::GetInterface(static_cast<kestrel_codecs::ICodecParameters*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return dsk::GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return QueuedEncoder::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AvcEncoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  dsk::VideoFormat vf;
  // YUY2 shares its chroma between two pixels, so the width must be even. The height may be
  // negative, so its limits are checked on the absolute value.
  if (!dsk::GetVideoFormat(mt, vf) || vf.bitCount != 16 || vf.width <= 0 || vf.width % 2 || vf.height == 0 ||
      vf.width > 4096 || std::abs(vf.height) > 2304 || std::abs(vf.height) % 2)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

bool AvcEncoderFilter::Open() {
  kmedia::H264EncoderConfig c;
  c.width = width_;
  c.height = height_;
  // Frame rate as a fraction of 10 MHz ticks, reduced a little for the usual NTSC rates.
  const REFERENCE_TIME avg = avgTime_ > 0 ? avgTime_ : 333333;
  c.fps_num = 10000000;
  c.fps_den = static_cast<int>(avg);
  // Frame times are whole ticks, so 1001/60000 s arrives as 166833 or 166834; the exact fraction
  // removes that rounding error.
  if (avg == 166833 || avg == 166834) c.fps_num = 60000, c.fps_den = 1001;
  if (avg == 333666 || avg == 333667) c.fps_num = 30000, c.fps_den = 1001;
  c.bitrate = params_.Get(kestrel_codecs::kParamBitrate);
  c.idr_interval = params_.Get(kestrel_codecs::kParamGopLength);
  // Automatic: an IDR picture about every second. The MP4 multiplexer starts its fragments
  // on them, so a recording cut off (a crash, a pulled cable) loses at most about a second.
  if (c.idr_interval == 0) c.idr_interval = std::max(1, static_cast<int>((10000000 + avg / 2) / avg));
  // MakeAvcType declares 4-byte NAL lengths, so the framing here must stay in step with it.
  c.framing = kmedia::NalFraming::length_prefixed;
  c.threads = CoderThreads();
  coder_ = std::make_unique<kmedia::H264Encoder>();
  if (coder_->open(c, this) != kmedia::H264Error::none) {
    coder_.reset();
    return false;
  }
  return true;
}

HRESULT AvcEncoderFilter::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    dsk::VideoFormat vf;
    dsk::GetVideoFormat(input_->CurrentMediaType(), vf);
    width_ = vf.width;
    height_ = std::abs(vf.height);
    avgTime_ = vf.avgTimePerFrame;
    // The coder has to be open by now, because GetOutputType reads its bit rate, SPS and PPS.
    if (!Open()) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT AvcEncoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  if (!input_->IsConnected() || !coder_) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = MakeAvcType(width_, height_, avgTime_, static_cast<DWORD>(coder_->config().bitrate), coder_->sps(), coder_->pps());
  return S_OK;
}

HRESULT AvcEncoderFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  if (out.majortype != MEDIATYPE_Video || out.subtype != AvcSubtype()) return VFW_E_TYPE_NOT_ACCEPTED;
  std::vector<uint8_t> sps, pps;
  dsk::VideoFormat a;
  LONG w = 0, h = 0;
  if (!AvcParameterSets(out, sps, pps) || !dsk::GetVideoFormat(in, a) || !AvcFrameSize(out, w, h))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Only the frame size is compared, without the sign of the input height; bit rate and frame time
  // may differ.
  return (w == a.width && h == std::abs(a.height)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AvcEncoderFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 4);
  // Room for 3 bytes per pixel and 64 KB more: 1920x1080 asks for 6286336 bytes. Transform fails
  // on a unit that does not fit.
  request.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(width_) * height_ * 3 + 65536);
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT AvcEncoderFilter::OnStop() {
  HRESULT hr = QueuedEncoder::OnStop();
  dsk::AutoLock lock(receiveLock_);
  // Open replaces coder_, which Transform uses, so this waits for the lock. If it fails, coder_ is
  // null and Transform returns E_UNEXPECTED.
  if (coder_) Open();
  return hr;
}

bool AvcEncoderFilter::on_access_unit(const kmedia::H264AccessUnit& unit) {
  unit_.assign(unit.data.begin(), unit.data.end());
  unitIdr_ = unit.idr;
  return true;
}

HRESULT AvcEncoderFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (!coder_) return E_UNEXPECTED;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
  // The coder reads height_ rows of width_ * 2 bytes, so a shorter sample must not reach it.
  if (in->GetActualDataLength() < static_cast<long>(width_) * height_ * 2) return S_FALSE;
  REFERENCE_TIME start = 0, stop = 0;
  in->GetTime(&start, &stop);
  // Cleared first, so that an empty unit_ after the call means the coder gave nothing, not that
  // the last frame's unit is still there.
  unit_.clear();
  if (coder_->encode(src, width_ * 2, start) != kmedia::H264Error::none) return E_FAIL;
  if (unit_.empty()) return S_FALSE;
  if (static_cast<long>(unit_.size()) > out->GetSize()) return E_FAIL;
  std::memcpy(dst, unit_.data(), unit_.size());
  out->SetActualDataLength(static_cast<long>(unit_.size()));
  // Only an IDR picture can be decoded without earlier ones, so only it is marked as a sync point.
  out->SetSyncPoint(unitIdr_ ? TRUE : FALSE);
  return S_OK;
}

HRESULT CreateAvcEncoder(REFIID riid, void** ppv) { return AvcEncoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
