/*
 * Encodes PCM into Layer II frames, where one input sample may complete several frames or none.
 * Connecting the input fixes config_; the first sample received after that opens the coder and
 * sets the base time. The coder hands its frames to on_packet during encode and flush, and
 * deliverResult_ carries a delivery failure from there back to Receive. End of stream, a flush and
 * a stop all close the coder, so the next sample starts it afresh with a new base time.
 */
#include "layer2_encoder.h"
#include "factories.h"

#include <mmreg.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>

#include "codec_types.h"

namespace kcodecs {
namespace {

constexpr int64_t kFilterBankDelay = 481;  // samples

// Lowest, highest and default value, in bits per second.
const ParamSpec kParams[] = {
    {&kestrel_codecs::kParamBitrate, 64000, 384000, 256000},
};

}  // namespace

Layer2EncoderFilter::Layer2EncoderFilter()
    : TransformFilter(kestrel_codecs::kLayer2EncoderClsid, false), CodecParameters(kParams) {}

HRESULT Layer2EncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_codecs::kCodecParametersIid)
    return dsk::GetInterface(static_cast<kestrel_codecs::ICodecParameters*>(this), ppv);
  return TransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Fills config from the PCM format and the current bit rate, then tries it on a throwaway encoder,
// so that the library decides which combinations are valid and coder_ stays untouched.
bool Layer2EncoderFilter::Configure(const AM_MEDIA_TYPE& mt, kmedia::mpa::EncoderConfig& config) const {
  const WAVEFORMATEX* wf = PcmFormat(mt);
  if (!wf || (wf->wBitsPerSample != 16 && wf->wBitsPerSample != 24)) return false;
  config.sample_rate = static_cast<int>(wf->nSamplesPerSec);
  config.channels = wf->nChannels;
  config.bits_per_sample = wf->wBitsPerSample;
  config.bitrate_kbps = params_.Get(kestrel_codecs::kParamBitrate) / 1000;
  // Layer II allows a single channel at most 192 kbit/s, so the default of 256 becomes 192 for
  // mono instead of making the type fail.
  if (config.channels == 1) config.bitrate_kbps = std::min(config.bitrate_kbps, 192);
  kmedia::mpa::Layer2Encoder probe;
  return probe.configure(config) == kmedia::mpa::EncodeStatus::ok;
}

HRESULT Layer2EncoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  kmedia::mpa::EncoderConfig c;
  return Configure(mt, c) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Layer2EncoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = MakeLayer2Type(static_cast<DWORD>(config_.sample_rate), static_cast<WORD>(config_.channels),
                      static_cast<DWORD>(config_.bitrate_kbps) * 1000);
  return S_OK;
}

HRESULT Layer2EncoderFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  const WAVEFORMATEX* a = PcmFormat(in);
  if (!a || out.majortype != MEDIATYPE_Audio || out.subtype != MEDIASUBTYPE_MPEG1AudioPayload ||
      out.formattype != FORMAT_WaveFormatEx || out.cbFormat < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* b = reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat);
  // The bit rate is left out of the comparison; only the sample rate and channel count must agree
  // with the input.
  return (b->nSamplesPerSec == a->nSamplesPerSec && b->nChannels == a->nChannels) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Layer2EncoderFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 16);
  // Ample for one frame: the largest, 384 kbit/s at 32 kHz, takes 144 * 384000 / 32000 = 1728
  // bytes.
  request.cbBuffer = std::max<long>(request.cbBuffer, 4096);
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT Layer2EncoderFilter::OnConnect(PIN_DIRECTION dir) {
  // The bit rate is taken here, so a later parameter change reaches config_ only when the input
  // connects again.
  if (dir == PINDIR_INPUT) Configure(input_->CurrentMediaType(), config_);
  return S_OK;
}

bool Layer2EncoderFilter::on_packet(std::span<const uint8_t> frame, int64_t first_sample) {
  // After one failure the remaining frames of the same encode call are discarded here. The return
  // value is true in every case; the failure travels through deliverResult_.
  if (deliverResult_ != S_OK || !output_->IsConnected()) return true;
  Microsoft::WRL::ComPtr<IMediaSample> out;
  HRESULT hr = output_->GetDeliveryBuffer(&out);
  if (FAILED(hr)) {
    deliverResult_ = hr;
    return true;
  }
  BYTE* dst = nullptr;
  out->GetPointer(&dst);
  if (static_cast<long>(frame.size()) > out->GetSize()) {
    deliverResult_ = E_FAIL;
    return true;
  }
  std::memcpy(dst, frame.data(), frame.size());
  out->SetActualDataLength(static_cast<long>(frame.size()));
  // A frame's time is that of the sound a decoder makes of it: the analysis and synthesis
  // filter banks together put the sound 481 samples late, so the frame is stamped that much
  // earlier (the first one before the first input sample).
  const int64_t heard = first_sample - kFilterBankDelay;
  // Times are computed from the sample count, not by adding up frame lengths, so rounding does not
  // accumulate. At 48 kHz the frame with first_sample 0 starts at -481 * 10000000 / 48000 =
  // -100208, about 10 ms before base_, and its 1152 samples last 24 ms.
  REFERENCE_TIME start = base_ + heard * 10000000LL / config_.sample_rate;
  REFERENCE_TIME stop = base_ + (heard + 1152) * 10000000LL / config_.sample_rate;
  out->SetTime(&start, &stop);
  out->SetSyncPoint(TRUE);
  hr = output_->Deliver(out.Get());
  if (hr != S_OK) deliverResult_ = FAILED(hr) ? hr : S_OK;
  return true;
}

HRESULT Layer2EncoderFilter::Receive(IMediaSample* sample) {
  dsk::AutoLock lock(receiveLock_);
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  if (!output_->IsConnected()) return S_OK;
  if (!open_) {
    if (coder_.configure(config_) != kmedia::mpa::EncodeStatus::ok) return E_FAIL;
    open_ = true;
    haveBase_ = false;
  }
  if (!haveBase_) {
    REFERENCE_TIME s = 0, e = 0;
    // Only the first sample's time is used, or 0 if it has none; later frames are timed by
    // counting samples, so gaps in the input times are not followed.
    base_ = SUCCEEDED(sample->GetTime(&s, &e)) ? s : 0;
    haveBase_ = true;
  }
  BYTE* src = nullptr;
  if (FAILED(sample->GetPointer(&src))) return E_UNEXPECTED;
  const long n = sample->GetActualDataLength();
  const long frameBytes = config_.channels * config_.bits_per_sample / 8;
  deliverResult_ = S_OK;
  // Only whole sample frames go to the coder. With 24-bit stereo a frame is 6 bytes, so from 1000
  // bytes 996 are encoded and 4 dropped.
  if (n > 0 && coder_.encode({src, static_cast<size_t>(n - n % frameBytes)}, *this) != kmedia::mpa::EncodeStatus::ok)
    return E_FAIL;
  return deliverResult_;
}

void Layer2EncoderFilter::OnEndOfStream() {
  if (open_) {
    // An earlier failure must be cleared, or on_packet would discard the frames that flush hands
    // it.
    deliverResult_ = S_OK;
    coder_.flush(*this);
    open_ = false;
  }
}

// The coder is not flushed, so sound it still holds is not delivered.
void Layer2EncoderFilter::OnBeginFlush() { open_ = false; }

HRESULT Layer2EncoderFilter::OnStop() {
  HRESULT hr = TransformFilter::OnStop();
  // The lock is taken only after the base class has stopped: a Receive waiting for an output
  // buffer holds it, and taking it first could wait on that call.
  dsk::AutoLock lock(receiveLock_);
  open_ = false;
  return hr;
}

HRESULT CreateLayer2Encoder(REFIID riid, void** ppv) { return Layer2EncoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
