/*
 * Decodes AAC to 16-bit PCM from two kinds of input, raw units and ADTS streams. SetInputType
 * picks the kind and resets the decoder, and Decode then sends data down the matching path.
 * DecodeAdts cuts frames out of a byte stream and hands each one to DecodeUnit, where both paths
 * meet and PCM is delivered. open_ and primed_ tie the steps together: nothing decodes before the
 * coder is open, and the first unit after opening is not heard.
 */
#include "aac_decoder.h"
#include "factories.h"

#include "codec_types.h"
#include "codecs.h"
#include "media/aac/adts.h"

namespace kcodecs {

namespace {

constexpr WORD kAdtsTag = 0x1600;  // WAVE_FORMAT_MPEG_ADTS_AAC
constexpr int kUnitSamples = 1024;

GUID AdtsSubtype() {
  GUID g = MEDIASUBTYPE_PCM;  // WAVE_FORMAT tag GUIDs share every field but the first
  g.Data1 = kAdtsTag;
  return g;
}

// Returns null unless a complete WAVEFORMATEX is present. The pointer refers into mt and lives no
// longer than its format block.
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

}  // namespace

AacDecoderFilter::AacDecoderFilter()
    : AudioDecoderFilter(kestrel_codecs::kMp4AudioDecoderClsid, L"XForm In", kestrel_codecs::kMp4AudioDecoderOutPin) {}

HRESULT AacDecoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf) return VFW_E_TYPE_NOT_ACCEPTED;
  // ADTS headers carry the rate and channels themselves, so only the channel count is checked
  // here.
  if (mt.subtype == AdtsSubtype()) return (wf->nChannels == 1 || wf->nChannels == 2) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (mt.subtype != RawAacSubtype()) return VFW_E_TYPE_NOT_ACCEPTED;
  const std::vector<uint8_t> asc = RawAacConfig(mt);
  // A throwaway decoder tests the configuration, which leaves coder_ and its overlap untouched by
  // type checks.
  kmedia::aac::AacDecoder probe;
  const kmedia::aac::AacStatus s =
      asc.empty() ? probe.open(wf->nSamplesPerSec, wf->nChannels) : probe.open(asc);
  return s == kmedia::aac::AacStatus::ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AacDecoderFilter::SetInputType(const AM_MEDIA_TYPE& mt) {
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf) return VFW_E_TYPE_NOT_ACCEPTED;
  adts_ = mt.subtype == AdtsSubtype();
  config_ = adts_ ? std::vector<uint8_t>() : RawAacConfig(mt);
  int rate = static_cast<int>(wf->nSamplesPerSec), channels = wf->nChannels;
  if (!config_.empty()) {
    // The coder is opened from config_ when there is one, so its rate and channels take precedence
    // over the WAVEFORMATEX for the output format too.
    if (auto c = kmedia::aac::parse_audio_specific_config(config_)) rate = static_cast<int>(c->sample_rate), channels = c->channels;
  }
  SetOutputFormat(rate, channels);
  // Must follow the assignments above, because Reset opens the coder from adts_ and config_.
  Reset();
  return S_OK;
}

bool AacDecoderFilter::Open() {
  if (adts_) return false;  // ADTS opens from each header
  const kmedia::aac::AacStatus s = config_.empty() ? coder_.open(static_cast<uint32_t>(Rate()), Channels())
                                                   : coder_.open(config_);
  open_ = s == kmedia::aac::AacStatus::ok;
  return open_;
}

// Also drops any partial ADTS frame, which must not be joined to data from after a break. An ADTS
// stream stays closed until its next header.
void AacDecoderFilter::Reset() {
  // Opening again clears the overlap of every channel.
  open_ = false;
  if (!adts_) Open();
  primed_ = false;
  adtsPending_.clear();
  ResetClock();
}

void AacDecoderFilter::Decode(const uint8_t* data, size_t size, const InputTimes& times) {
  if (adts_) DecodeAdts(data, size, times);
  else DecodeUnit(data, size, &times);
}

void AacDecoderFilter::DecodeUnit(const uint8_t* data, size_t size, const InputTimes* times) {
  if (!open_) return;
  // Without a start time the sound runs on from the clock.
  if (times && times->hasStart) SyncClock(times->start);
  pcm_.clear();
  const int channels = coder_.channels();
  if (coder_.decode_frame({data, size}, pcm_) != kmedia::aac::AacStatus::ok) {
    CountBadFrame();
    // A bad unit still takes up its time: stereo gets 2048 zero values, 1024 for each channel, so
    // later sound does not move forward.
    pcm_.assign(static_cast<size_t>(kUnitSamples) * channels, 0);
  }
  if (!primed_) {
    // Keep the time line: the next unit starts a unit later.
    primed_ = true;
    // At 48 kHz the step is 1024 * 10000000 / 48000 = 213333, about 21.3 ms.
    if (times && times->hasStart) SyncClock(times->start + kUnitSamples * 10000000LL / Rate());
    return;
  }
  DeliverPcm(pcm_.data(), pcm_.size() / static_cast<size_t>(channels), channels);
}

void AacDecoderFilter::DecodeAdts(const uint8_t* data, size_t size, const InputTimes& times) {
  bool first = true;
  // Samples need not line up with ADTS frames, so bytes left from the previous call are joined
  // with the new ones.
  adtsPending_.insert(adtsPending_.end(), data, data + size);
  size_t pos = 0;
  while (adtsPending_.size() - pos >= kmedia::aac::kAdtsHeaderSize) {
    std::span<const uint8_t> rest(adtsPending_.data() + pos, adtsPending_.size() - pos);
    auto h = kmedia::aac::parse_adts_header(rest);
    // A frame size below the header size would make the unsigned payload length wrap around, so it
    // is treated as a false header.
    if (!h || h->frame_size < h->header_size) {
      ++pos;  // look for the next header
      continue;
    }
    // The frame is not complete yet; its bytes wait for the next call.
    if (h->frame_size > rest.size()) break;
    if (!open_ || coder_.sample_rate() != h->sample_rate || coder_.channels() != h->channels) {
      open_ = coder_.open(h->sample_rate, h->channels) == kmedia::aac::AacStatus::ok;
      // A newly opened coder has no overlap, so its first unit has to prime it again.
      primed_ = false;
    }
    // Only the first frame taken from a sample gets the sample's time; the others follow on the
    // clock.
    DecodeUnit(rest.data() + h->header_size, h->frame_size - h->header_size, first ? &times : nullptr);
    first = false;
    pos += h->frame_size;
  }
  // Done after the loop because rest points into this vector.
  adtsPending_.erase(adtsPending_.begin(), adtsPending_.begin() + static_cast<long>(pos));
  if (adtsPending_.size() > 65536) adtsPending_.clear();
}

HRESULT CreateAacDecoder(REFIID riid, void** ppv) { return AacDecoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
