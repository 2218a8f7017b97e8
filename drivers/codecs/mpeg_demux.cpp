// The MPEG program stream demultiplexer: MPEG-1/2 video, MPEG audio and DVD LPCM, over the
// media library's program stream reader.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "codecs.h"
#include "media/mpa/frame_header.h"
#include "media/mpegps/ps_demuxer.h"
#include "mpeg_video_format.h"
#include "async_byte_source.h"
#include "dshowkit/pull_demux.h"

namespace kcodecs {
namespace {

using dsk::AsyncSource;
using dsk::DemuxRead;
using dsk::DemuxSample;
using dsk::DemuxStream;
using dsk::PullDemux;

REFERENCE_TIME FromPts(int64_t ticks) { return ticks * 1000 / 9; }
int64_t ToPts(REFERENCE_TIME t) { return t * 9 / 1000; }

// Offset of the first start code of a sequence header or GOP, or npos.
size_t FindVideoSync(const std::vector<uint8_t>& d) {
  for (size_t i = 0; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] == 0xb3 || d[i + 3] == 0xb8)) return i;
  return std::string::npos;
}

int PicturesBefore(const std::vector<uint8_t>& d, size_t end) {
  int n = 0;
  for (size_t i = 0; i + 3 < end && i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0) ++n;
  return n;
}

dsk::MediaType MakeMpegAudioType(const std::vector<uint8_t>& data) {
  kmedia::mpa::FrameHeader h;
  bool found = false;
  for (size_t i = 0; i + 4 <= data.size() && !found; ++i)
    found = data[i] == 0xff && (data[i + 1] & 0xe0) == 0xe0 && kmedia::mpa::FrameHeader::parse(&data[i], h);
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt.AllocFormat(sizeof(MPEG1WAVEFORMAT)));
  if (!wf) return dsk::MediaType();
  const int rate = found ? h.sample_rate() : 48000;
  const int channels = found ? h.channels() : 2;
  const int kbps = found ? h.bitrate_kbps() : 0;
  wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wf->wfx.nChannels = static_cast<WORD>(channels);
  wf->wfx.nSamplesPerSec = static_cast<DWORD>(rate);
  wf->wfx.nAvgBytesPerSec = static_cast<DWORD>(kbps * 125);
  wf->wfx.nBlockAlign = 1;
  wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  wf->fwHeadLayer = ACM_MPEG_LAYER2;
  wf->dwHeadBitrate = static_cast<DWORD>(kbps * 1000);
  wf->fwHeadMode = channels == 1 ? ACM_MPEG_SINGLECHANNEL
                   : found && h.mode == kmedia::mpa::ChannelMode::joint_stereo ? ACM_MPEG_JOINTSTEREO
                                                                               : ACM_MPEG_STEREO;
  wf->fwHeadFlags = ACM_MPEG_ID_MPEG1;
  return mt;
}

dsk::MediaType MakeLpcmType(const kmedia::LpcmFormat& f) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_DVD_LPCM_AUDIO;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormat(sizeof(WAVEFORMATEX)));
  if (!wf) return dsk::MediaType();
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = static_cast<WORD>(f.channels);
  wf->nSamplesPerSec = static_cast<DWORD>(f.sample_rate);
  wf->wBitsPerSample = static_cast<WORD>(f.bits);
  wf->nBlockAlign = static_cast<WORD>(f.channels * f.bits / 8);
  wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
  return mt;
}

class MpegDemux : public PullDemux {
public:
  MpegDemux() : PullDemux(kestrel_codecs::kMpegDemuxClsid) {}

protected:
  HRESULT OpenFile(AsyncSource& source, std::vector<DemuxStream>& streams, REFERENCE_TIME& duration) override;
  void CloseFile() override {
    demux_.reset();
    bytes_.reset();
  }
  bool StartAt(REFERENCE_TIME position) override;
  DemuxRead ReadNext(DemuxSample& sample) override;

private:
  // The next piece in file order, with the start and jump rules applied.
  DemuxRead ReadRaw(DemuxSample& sample);
  int PinOf(int stream) const { return stream == video_ ? videoPin_ : stream == audio_ ? audioPin_ : -1; }

  std::unique_ptr<AsyncByteSource> bytes_;
  std::unique_ptr<kmedia::PsDemuxer> demux_;
  int video_ = -1, audio_ = -1;        // reader's stream indexes
  int videoPin_ = -1, audioPin_ = -1;
  uint64_t begin_ = 0;
  int64_t firstPts_ = 0;
  int64_t frameTicks_ = 3600;  // one picture, 90 kHz
  // Delivery state.
  REFERENCE_TIME target_ = 0;
  bool waitSync_ = false, skipAudio_ = false;
  bool havePending_ = false, havePrevAudio_ = false;
  DemuxSample pending_, prevAudio_;
  // Read-ahead: a program stream carries the picture well before its time (the decoder's
  // buffer delay) and the sound just before its time. Delivering in file order would make the
  // sound wait behind pictures a renderer holds until they are due; pieces are handed out by
  // time instead, the sound a little ahead.
  struct Queued {
    DemuxSample sample;
    REFERENCE_TIME due;
  };
  std::deque<Queued> queues_[2];
  REFERENCE_TIME lastDue_[2] = {0, 0};
  DemuxRead ended_ = DemuxRead::sample;
};

HRESULT MpegDemux::OpenFile(AsyncSource& source, std::vector<DemuxStream>& streams, REFERENCE_TIME& duration) {
  video_ = audio_ = videoPin_ = audioPin_ = -1;
  bytes_ = std::make_unique<AsyncByteSource>(source);
  demux_ = std::make_unique<kmedia::PsDemuxer>(*bytes_);
  if (demux_->open() != kmedia::PsDemuxStatus::ok) return VFW_E_TYPE_NOT_ACCEPTED;
  begin_ = demux_->position();
  firstPts_ = demux_->start_time();
  // Look into the first packets for the streams' formats.
  std::vector<uint8_t> videoBytes, audioBytes;
  dsk::MediaType videoType, audioType;
  bool lpcm = false;
  kmedia::PsDemuxPacket pkt;
  for (int i = 0; i < 4000 && (videoType.majortype == GUID_NULL || audio_ < 0 || audioBytes.size() < 4096); ++i) {
    if (demux_->read_packet(pkt) != kmedia::PsDemuxStatus::ok) break;
    const auto& info = demux_->streams()[pkt.stream];
    if (info.kind == kmedia::PsElementaryKind::mpeg_video && (video_ < 0 || video_ == pkt.stream)) {
      if (videoType.majortype != GUID_NULL) continue;
      video_ = pkt.stream;
      if (videoBytes.size() < (1u << 20)) videoBytes.insert(videoBytes.end(), pkt.data.begin(), pkt.data.end());
      MpegVideoFormat f;
      if (ParseMpegVideoFormat(videoBytes, f)) {
        videoType = MakeMpegVideoType(f);
        frameTicks_ = std::max<int64_t>(1, ToPts(f.avgTimePerFrame));
      }
    } else if ((info.kind == kmedia::PsElementaryKind::mpeg_audio || info.kind == kmedia::PsElementaryKind::lpcm_audio) &&
               (audio_ < 0 || audio_ == pkt.stream)) {
      audio_ = pkt.stream;
      lpcm = info.kind == kmedia::PsElementaryKind::lpcm_audio;
      if (audioBytes.size() < 65536) audioBytes.insert(audioBytes.end(), pkt.data.begin(), pkt.data.end());
    }
  }
  if (audio_ >= 0)
    audioType = lpcm ? MakeLpcmType(demux_->streams()[audio_].lpcm) : MakeMpegAudioType(audioBytes);
  if (videoType.majortype == GUID_NULL) video_ = -1;
  if (video_ >= 0) {
    videoPin_ = static_cast<int>(streams.size());
    streams.push_back({kestrel_codecs::kDemuxVideoPin, videoType, 256 * 1024, 32});
  }
  if (audio_ >= 0 && audioType.majortype != GUID_NULL) {
    audioPin_ = static_cast<int>(streams.size());
    streams.push_back({lpcm ? L"LPCM" : kestrel_codecs::kDemuxAudioPin, audioType, 70 * 1024, 32});
  } else {
    audio_ = -1;
  }
  if (streams.empty()) return VFW_E_TYPE_NOT_ACCEPTED;
  duration = FromPts(demux_->duration());
  demux_->set_position(begin_);
  return S_OK;
}

bool MpegDemux::StartAt(REFERENCE_TIME position) {
  target_ = position;
  waitSync_ = video_ >= 0;
  skipAudio_ = position > 0;
  havePending_ = havePrevAudio_ = false;
  queues_[0].clear();
  queues_[1].clear();
  lastDue_[0] = lastDue_[1] = position;
  ended_ = DemuxRead::sample;
  if (position <= 0 || video_ < 0) {
    if (position <= 0) demux_->set_position(begin_);
    else demux_->seek(firstPts_ + ToPts(position));
    return true;
  }
  // The last sequence header at or before the target: look back further until one is found.
  const int64_t want = firstPts_ + ToPts(position);
  kmedia::PsDemuxPacket pkt;
  for (int64_t back = 90000; back <= 90000 * 64; back *= 2) {
    if (demux_->seek(want - back) != kmedia::PsDemuxStatus::ok) return false;
    bool found = false, atStart = want - back <= firstPts_;
    uint64_t at = 0;
    // Pictures come in coding order: an I picture shown after the target may be coded before
    // pictures shown before it. Take the last sequence start whose picture is shown at or
    // before the target, and read on until the pictures are well past it.
    int64_t lastPts = -1;
    for (int i = 0; i < 20000; ++i) {
      if (demux_->read_packet(pkt) != kmedia::PsDemuxStatus::ok) break;
      if (pkt.stream != video_) continue;
      if (pkt.pts > want + 90000) break;
      const size_t sync = FindVideoSync(pkt.data);
      if (sync != std::string::npos) {
        // The packet's time is that of the first picture starting in it; pictures before the
        // sequence start put the sync picture a frame later each (the packet without a time:
        // one more after the last time seen).
        const int before = PicturesBefore(pkt.data, sync);
        const int64_t shown = pkt.pts >= 0 ? pkt.pts + before * frameTicks_
                              : lastPts >= 0 ? lastPts + (before + 1) * frameTicks_
                                             : want + 1;
        if (shown <= want) {
          found = true;
          at = pkt.position;
        }
      }
      if (pkt.pts >= 0) lastPts = pkt.pts;
    }
    if (found) {
      demux_->set_position(at);
      return true;
    }
    if (atStart) break;
  }
  demux_->seek(want);
  return true;
}

DemuxRead MpegDemux::ReadNext(DemuxSample& s) {
  constexpr size_t kMaxQueued = 1024;
  constexpr REFERENCE_TIME kAudioLead = 2000000;
  const int pins = (videoPin_ >= 0) + (audioPin_ >= 0);
  for (;;) {
    size_t queued = queues_[0].size() + queues_[1].size();
    bool need = false;
    for (int p = 0; p < pins; ++p) need = need || queues_[p].empty();
    if (!need || ended_ != DemuxRead::sample || queued >= kMaxQueued) break;
    DemuxSample raw;
    const DemuxRead r = ReadRaw(raw);
    if (r != DemuxRead::sample) {
      ended_ = r;
      break;
    }
    const int p = raw.stream;
    if (raw.timed) lastDue_[p] = raw.start - (p == audioPin_ ? kAudioLead : 0);
    queues_[p].push_back({std::move(raw), lastDue_[p]});
  }
  int best = -1;
  for (int p = 0; p < pins; ++p)
    if (!queues_[p].empty() && (best < 0 || queues_[p].front().due < queues_[best].front().due)) best = p;
  if (best < 0) return ended_ == DemuxRead::sample ? DemuxRead::end : ended_;
  s = std::move(queues_[best].front().sample);
  queues_[best].pop_front();
  return DemuxRead::sample;
}

DemuxRead MpegDemux::ReadRaw(DemuxSample& s) {
  if (havePending_) {
    havePending_ = false;
    s = std::move(pending_);
    return DemuxRead::sample;
  }
  kmedia::PsDemuxPacket pkt;
  for (;;) {
    const auto st = demux_->read_packet(pkt);
    if (st == kmedia::PsDemuxStatus::end_of_stream) return DemuxRead::end;
    if (st != kmedia::PsDemuxStatus::ok) return DemuxRead::failed;
    const int pin = PinOf(pkt.stream);
    if (pin < 0 || pkt.data.empty()) continue;
    s.stream = pin;
    s.timed = pkt.pts >= 0;
    s.start = s.timed ? FromPts(pkt.pts - firstPts_) : 0;
    s.hasStop = false;
    s.sync = false;
    if (pkt.stream == video_) {
      const size_t at = FindVideoSync(pkt.data);
      if (waitSync_) {
        if (at == std::string::npos) continue;
        // The time stamp names the first picture that starts in the packet.
        if (PicturesBefore(pkt.data, at) > 0) s.timed = false;
        pkt.data.erase(pkt.data.begin(), pkt.data.begin() + static_cast<std::ptrdiff_t>(at));
        waitSync_ = false;
      }
      s.sync = at != std::string::npos;
      s.data = std::move(pkt.data);
      return DemuxRead::sample;
    }
    s.sync = true;
    s.data = std::move(pkt.data);
    if (skipAudio_) {
      // Audio starts at the target: keep the last piece before it so that no sound is missing.
      if (!s.timed || s.start < target_) {
        if (s.timed) {
          prevAudio_ = std::move(s);
          havePrevAudio_ = true;
        }
        continue;
      }
      skipAudio_ = false;
      if (havePrevAudio_) {
        havePrevAudio_ = false;
        pending_ = std::move(s);
        havePending_ = true;
        s = std::move(prevAudio_);
      }
    }
    return DemuxRead::sample;
  }
}

}  // namespace

HRESULT CreateMpegDemux(REFIID riid, void** ppv) { return dsk::CreateInstance<MpegDemux>(riid, ppv); }

}  // namespace kcodecs
