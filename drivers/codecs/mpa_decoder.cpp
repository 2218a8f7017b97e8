/*
 * Turns Layer II frames or DVD linear PCM into 16-bit PCM. SetInputType chooses the path, and
 * Decode sends each sample down it: the input is joined to bytes held from before, whole units are
 * decoded into pcm_, and the result goes to the base class. Because held bytes come out before the
 * new sample's own sound, each path first tells the clock how many audio samples lie ahead of the
 * given time. Drain releases what Layer II still holds, and Reset discards it.
 */
#include "mpa_decoder.h"
#include "factories.h"

#include <mmreg.h>

#include "codecs.h"

namespace kcodecs {

namespace {

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

bool IsMpegAudio(const GUID& g) {
  return g == MEDIASUBTYPE_MPEG1AudioPayload || g == MEDIASUBTYPE_MPEG1Packet || g == MEDIASUBTYPE_MPEG2_AUDIO ||
         g == MEDIASUBTYPE_MPEG1Payload;
}

}  // namespace

MpaDecoderFilter::MpaDecoderFilter()
    : AudioDecoderFilter(kestrel_codecs::kMpegAudioDecoderClsid, L"Audio In",
                         kestrel_codecs::kMpegAudioDecoderOutPin) {}

HRESULT MpaDecoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf || wf->nChannels < 1 || wf->nSamplesPerSec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  // LPCM is judged by its own format check, before the channel and rate limits that apply to Layer
  // II.
  if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
    kmedia::LpcmFormat f{static_cast<int>(wf->nSamplesPerSec), wf->nChannels, wf->wBitsPerSample};
    return kmedia::lpcm_format_supported(f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The Layer II decoder knows the MPEG-1 rates only.
  if (!IsMpegAudio(mt.subtype) || wf->nChannels > 2) return VFW_E_TYPE_NOT_ACCEPTED;
  const DWORD r = wf->nSamplesPerSec;
  return (r == 32000 || r == 44100 || r == 48000) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpaDecoderFilter::SetInputType(const AM_MEDIA_TYPE& mt) {
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf) return VFW_E_TYPE_NOT_ACCEPTED;
  lpcm_ = mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO;
  if (lpcm_) lpcmFormat_ = {static_cast<int>(wf->nSamplesPerSec), wf->nChannels, wf->wBitsPerSample};
  SetOutputFormat(static_cast<int>(wf->nSamplesPerSec), wf->nChannels);
  // Bytes held from the earlier type must not be joined to data of the new one.
  Reset();
  return S_OK;
}

void MpaDecoderFilter::Decode(const uint8_t* data, size_t size, const InputTimes& times) {
  if (lpcm_) DecodeLpcm(data, size, times);
  else DecodeLayer2(data, size, times);
}

void MpaDecoderFilter::DecodeLayer2(const uint8_t* data, size_t size, const InputTimes& times) {
  // A time belongs to the first frame that starts in the sample; the frames still held
  // (one awaiting its successor's header, or a partial one) come out before it.
  if (times.hasStart) {
    // Frames that start in what is held back.
    const std::span<const uint8_t> held = layer2_.buffered();
    // Counted before decode() takes the new data, while the buffer still shows only older bytes.
    int64_t framesAhead = 0;
    for (size_t p = 0; p < held.size();) {
      kmedia::mpa::FrameHeader h;
      // Under four bytes cannot be parsed as a header, so they count as one frame. With 576-byte
      // frames, 578 held bytes give 2: one whole frame and the start of another.
      if (p + 4 > held.size()) {
        ++framesAhead;  // the start of a header
        break;
      }
      if (kmedia::mpa::FrameHeader::parse(held.data() + p, h)) {
        ++framesAhead;
        p += h.frame_bytes();
      } else {
        ++p;
      }
    }
    // A Layer II frame holds 1152 samples per channel, so two frames ahead mean 2304.
    SyncClock(times.start, framesAhead * 1152);
  }
  pcm_.clear();
  // The decoder's count is a running total, so the difference gives this call's bad frames.
  const int64_t bad = layer2_.stats().bad_frames;
  layer2_.decode({data, size}, pcm_);
  for (int64_t n = layer2_.stats().bad_frames - bad; n > 0; --n) CountBadFrame();
  DeliverDecoded();
}

void MpaDecoderFilter::DeliverDecoded() {
  // Falls back to the agreed channel count while the decoder reports none, which avoids dividing
  // by zero.
  const int ch = layer2_.channels() ? layer2_.channels() : Channels();
  DeliverPcm(pcm_.data(), pcm_.size() / static_cast<size_t>(ch), ch);
}

void MpaDecoderFilter::DecodeLpcm(const uint8_t* data, size_t size, const InputTimes& times) {
  if (times.hasStart) {
    const size_t bytesPerFrame = static_cast<size_t>(lpcmFormat_.channels) * lpcmFormat_.bits / 8;
    // The time is the first whole sample's; the held part of a group comes out before it.
    SyncClock(times.start, static_cast<int64_t>((lpcmPending_.size() + bytesPerFrame - 1) / bytesPerFrame));
  }
  lpcmPending_.insert(lpcmPending_.end(), data, data + size);
  const size_t group = kmedia::lpcm_group_bytes(lpcmFormat_);
  const size_t whole = lpcmPending_.size() / group * group;
  if (!whole) return;
  pcm_.clear();
  if (kmedia::unpack_lpcm_16(lpcmFormat_, {lpcmPending_.data(), whole}, pcm_) == kmedia::LpcmStatus::ok)
    DeliverPcm(pcm_.data(), pcm_.size() / static_cast<size_t>(lpcmFormat_.channels), lpcmFormat_.channels);
  else
    CountBadFrame();
  // Removed even when unpacking failed, so bad bytes are not tried again; the incomplete group
  // stays for the next call.
  lpcmPending_.erase(lpcmPending_.begin(), lpcmPending_.begin() + static_cast<long>(whole));
}

void MpaDecoderFilter::Drain() {
  // What LPCM still holds is less than a whole group, so there is nothing to unpack.
  if (lpcm_) return;
  pcm_.clear();
  layer2_.finish(pcm_);
  DeliverDecoded();
}

void MpaDecoderFilter::Reset() {
  layer2_.reset();
  lpcmPending_.clear();
  ResetClock();
}

HRESULT CreateMpaDecoder(REFIID riid, void** ppv) { return MpaDecoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
