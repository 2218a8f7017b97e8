/*
 * Encodes PCM into raw AAC frames and stamps them on a time line counted in samples. Connecting
 * the input fixes config_, from which the output type is derived and the coder is later opened.
 * While streaming, Receive opens the coder on demand, feeds it and passes the finished packets in
 * packets_ to DeliverPackets. End of stream, a flush and a stop all clear open_, so the next
 * sample begins a new stream with its own base time.
 */
#include "aac_encoder.h"
#include "factories.h"

#include <algorithm>
#include <cstring>
#include <mmreg.h>
#include <wrl/client.h>

#include "codec_types.h"

namespace kcodecs {
namespace {

const ParamSpec kParams[] = {
    {&kestrel_codecs::kParamBitrate, 64000, 320000, 192000},
};

}  // namespace

AacEncoderFilter::AacEncoderFilter()
    : TransformFilter(kestrel_codecs::kAacEncoderClsid, false), CodecParameters(kParams) {}

HRESULT AacEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == kestrel_codecs::kCodecParametersIid)
    return dsk::GetInterface(static_cast<kestrel_codecs::ICodecParameters*>(this), ppv);
  return TransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Reads the bitrate parameter at the time of the call, and config_ is filled only when the input
// connects, so a later parameter change waits for the next connection. When it returns false,
// config may be partly filled and must not be used.
bool AacEncoderFilter::Configure(const AM_MEDIA_TYPE& mt, kmedia::aac::AacEncoderConfig& config) const {
  const WAVEFORMATEX* wf = PcmFormat(mt);
  if (!wf || (wf->wBitsPerSample != 16 && wf->wBitsPerSample != 24)) return false;
  config.sample_rate = wf->nSamplesPerSec;
  config.channels = wf->nChannels;
  config.format = wf->wBitsPerSample == 24 ? kmedia::aac::PcmFormat::s24 : kmedia::aac::PcmFormat::s16;
  config.bitrate = static_cast<uint32_t>(params_.Get(kestrel_codecs::kParamBitrate));
  // Mono is limited to 160000, so a setting of 192000 is lowered for one channel and kept for two.
  if (config.channels == 1) config.bitrate = std::min<uint32_t>(config.bitrate, 160000);
  return kmedia::aac::validate(config) == kmedia::aac::AacStatus::ok;
}

HRESULT AacEncoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  // Uses a local configuration, so trying out a type does not disturb config_.
  kmedia::aac::AacEncoderConfig c;
  return Configure(mt, c) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AacEncoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  // config_ describes the connected input, so there is no output type to offer before that.
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  // A separate encoder is opened just to obtain the AudioSpecificConfig for the media type; coder_
  // is not started.
  kmedia::aac::AacEncoder probe;
  kmedia::aac::AacEncoderConfig c = config_;
  if (probe.open(c) != kmedia::aac::AacStatus::ok) return E_UNEXPECTED;
  mt = MakeRawAacType(c.sample_rate, static_cast<WORD>(c.channels), c.bitrate, probe.audio_specific_config());
  return S_OK;
}

HRESULT AacEncoderFilter::CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) {
  const WAVEFORMATEX* a = PcmFormat(in);
  if (!a || out.majortype != MEDIATYPE_Audio || out.subtype != RawAacSubtype() || out.formattype != FORMAT_WaveFormatEx ||
      out.cbFormat < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* b = reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat);
  // Only the rate and channel count must agree with the input. The bitrate and the bytes after the
  // WAVEFORMATEX are not compared.
  return (b->nSamplesPerSec == a->nSamplesPerSec && b->nChannels == a->nChannels) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AacEncoderFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  request.cBuffers = std::max<long>(request.cBuffers, 16);
  // Comes to 12352 bytes; a larger request from downstream is kept.
  request.cbBuffer = std::max<long>(request.cbBuffer, 6144 * 2 + 64);  // the largest raw frame of two channels
  request.cbAlign = std::max<long>(request.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = alloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed yet grant less than was asked, so the connection fails here instead
  // of in DeliverPackets on a large frame.
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

HRESULT AacEncoderFilter::OnConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) Configure(input_->CurrentMediaType(), config_);
  return S_OK;
}

HRESULT AacEncoderFilter::DeliverPackets() {
  HRESULT result = S_OK;
  for (const auto& p : packets_) {
    // Anything but S_OK, including S_FALSE from a downstream filter that wants no more data, ends
    // delivery, and the remaining packets are discarded.
    if (result != S_OK) break;
    Microsoft::WRL::ComPtr<IMediaSample> out;
    HRESULT hr = output_->GetDeliveryBuffer(&out);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    if (static_cast<long>(p.data.size()) > out->GetSize()) return E_FAIL;
    std::memcpy(dst, p.data.data(), p.data.size());
    out->SetActualDataLength(static_cast<long>(p.data.size()));
    // A frame's time is that of the sound a decoder makes of it: the priming frame comes
    // before the first input sample, so a multiplexer can leave it out of the timeline.
    const int64_t first = p.pts;
    // Start and stop are both worked out from sample counts, not by adding rounded durations, so
    // rounding errors do not build up. At 44100 Hz a pts of 44100 falls exactly 10000000 after
    // base_.
    REFERENCE_TIME start = base_ + first * 10000000LL / config_.sample_rate;
    REFERENCE_TIME stop = base_ + (first + kmedia::aac::AacEncoder::kFrameSamples) * 10000000LL / config_.sample_rate;
    out->SetTime(&start, &stop);
    // Marks every frame as a point where decoding may start.
    out->SetSyncPoint(TRUE);
    result = output_->Deliver(out.Get());
  }
  packets_.clear();
  // S_FALSE is turned into S_OK here, so only real failures reach the caller.
  return FAILED(result) ? result : S_OK;
}

HRESULT AacEncoderFilter::Receive(IMediaSample* sample) {
  dsk::AutoLock lock(receiveLock_);
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  if (!output_->IsConnected()) return S_OK;
  // The coder opens on the first sample of each stream. Clearing haveBase_ makes that sample's
  // time the new origin.
  if (!open_) {
    if (coder_.open(config_) != kmedia::aac::AacStatus::ok) return E_FAIL;
    open_ = true;
    haveBase_ = false;
  }
  if (!haveBase_) {
    REFERENCE_TIME s = 0, e = 0;
    // Only the first sample's time is used, or 0 if it has none. From then on the time line
    // follows the number of samples encoded, so gaps between later input times do not show in the
    // output.
    base_ = SUCCEEDED(sample->GetTime(&s, &e)) ? s : 0;
    haveBase_ = true;
  }
  BYTE* src = nullptr;
  if (FAILED(sample->GetPointer(&src))) return E_UNEXPECTED;
  const long n = sample->GetActualDataLength();
  // An empty sample is not an error; it just adds nothing to encode.
  if (n > 0 && coder_.encode({src, static_cast<size_t>(n)}, packets_) != kmedia::aac::AacStatus::ok) return E_FAIL;
  return DeliverPackets();
}

void AacEncoderFilter::OnEndOfStream() {
  if (open_) {
    // Brings out the sound still held in the coder, which would otherwise be missing from the end.
    // A second end of stream finds open_ false and does nothing.
    coder_.flush(packets_);
    open_ = false;
    if (output_->IsConnected()) DeliverPackets();
  }
}

void AacEncoderFilter::OnBeginFlush() {
  packets_.clear();
  open_ = false;  // the next sample starts a new stream at its own time
}

HRESULT AacEncoderFilter::OnStop() {
  HRESULT hr = TransformFilter::OnStop();
  // Taken after the base class has stopped, this lock waits for a Receive still in progress before
  // the state it uses is cleared.
  dsk::AutoLock lock(receiveLock_);
  open_ = false;
  packets_.clear();
  return hr;
}

HRESULT CreateAacEncoder(REFIID riid, void** ppv) { return AacEncoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
