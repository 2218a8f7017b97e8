// The MP4 demultiplexer: H.264 (avc1) and AAC tracks of plain and fragmented files, over the
// media library's MP4 reader.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "codec_types.h"
#include "codecs.h"
#include "media/mp4/mp4_reader.h"
#include "param_store.h"
#include "async_byte_source.h"
#include "dshowkit/pull_demux.h"

namespace kcodecs {
namespace {

using dsk::AsyncSource;
using dsk::DemuxRead;
using dsk::DemuxSample;
using dsk::DemuxStream;
using dsk::PullDemux;

namespace kc = kestrel_codecs;

// Both are read as switches, where nonzero means on. The first moves the file's earliest sample to
// time zero; the second lets audio be delivered ahead of video.
const ParamSpec kParams[] = {
    {&kc::kParamMp4DemuxOption1, 0, 1, 0},
    {&kc::kParamMp4DemuxOption2, 0, 1, 0},
};

// How far audio may run ahead of video with the second option.
constexpr REFERENCE_TIME kAudioLead = 5000000;

// Track ticks to 100 ns without overflow.
REFERENCE_TIME ToRefTime(int64_t ticks, uint32_t timescale) {
  // A zero timescale would divide by zero below.
  if (!timescale) return 0;
  // Whole seconds and the remainder are scaled apart, so the product stays small even for long
  // files. At 90000 ticks a second, 315000 ticks give whole 3 and part 45000, hence 30000000 +
  // 5000000 = 35000000, or 3.5 s. Negative ticks work too, as both parts take the sign.
  const int64_t whole = ticks / timescale, part = ticks % timescale;
  return whole * 10000000 + part * 10000000 / timescale;
}

// Builds the AVC1 form of MPEG2VIDEOINFO, with the parameter sets in the format block, all SPS
// before all PPS.
dsk::MediaType MakeAvcStreamType(const kmedia::Mp4TrackInfo& t) {
  std::vector<uint8_t> seq;
  for (const auto* sets : {&t.sps, &t.pps})
    for (const auto& ps : *sets) {
      // Each set is preceded by its length in two bytes, high byte first: 300 bytes are written as
      // 0x01 0x2C.
      seq.push_back(static_cast<uint8_t>(ps.size() >> 8));
      seq.push_back(static_cast<uint8_t>(ps.size()));
      seq.insert(seq.end(), ps.begin(), ps.end());
    }
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = AvcSubtype();
  mt.formattype = FORMAT_MPEG2Video;
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = TRUE;
  // The header bytes start at dwSequenceHeader, inside the structure, so the size counts from
  // there. The larger of the two sizes is allocated, which keeps the whole structure addressable
  // when the sets are very short.
  const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size());
  auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormat(std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO))));
  if (!mvi) return dsk::MediaType();
  // The commonest sample duration: fragments may start or end with odd ones.
  std::vector<uint32_t> durations;
  // The first 1000 samples are enough to find the usual duration and keep the sort cheap on long
  // files.
  for (size_t i = 0; i < t.samples.size() && i < 1000; ++i) durations.push_back(t.samples[i].duration);
  std::sort(durations.begin(), durations.end());
  uint32_t best = 0;
  // Equal durations are neighbours after sorting, so the longest run is the commonest value; a tie
  // keeps the smaller one. From 1500, 3000, 3003, 3003, 3003 it picks 3003, which at 90000 ticks a
  // second becomes 333666 units of 100 ns.
  for (size_t i = 0, run = 0, bestRun = 0; i < durations.size(); ++i) {
    run = (i > 0 && durations[i] == durations[i - 1]) ? run + 1 : 1;
    if (run > bestRun) bestRun = run, best = durations[i];
  }
  const REFERENCE_TIME frame = ToRefTime(best, t.timescale);
  VIDEOINFOHEADER2& h = mvi->hdr;
  h.rcSource = h.rcTarget = {0, 0, t.width, t.height};
  h.AvgTimePerFrame = frame;
  h.dwPictAspectRatioX = t.width;
  h.dwPictAspectRatioY = t.height;
  h.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  h.bmiHeader.biWidth = t.width;
  h.bmiHeader.biHeight = t.height;
  h.bmiHeader.biPlanes = 1;
  h.bmiHeader.biBitCount = 24;
  h.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
  // In the avcC record byte 1 is the profile and byte 3 the level, so shorter records are not
  // read.
  if (t.avc_config.size() >= 4) {
    mvi->dwProfile = t.avc_config[1];
    mvi->dwLevel = t.avc_config[3];
  }
  // For AVC1 this field holds the size of the length prefix before each NAL unit, which a decoder
  // needs to split the samples.
  mvi->dwFlags = static_cast<DWORD>(t.nal_length_size);
  mvi->cbSequenceHeader = static_cast<DWORD>(seq.size());
  std::memcpy(mvi->dwSequenceHeader, seq.data(), seq.size());
  return mt;
}

long LargestSample(const kmedia::Mp4TrackInfo& t) {
  uint32_t m = 0;
  for (const auto& s : t.samples) m = std::max(m, s.size);
  // The cap comes before the addition and the cast, so the result stays positive in a 32-bit long.
  // A largest sample of 10000 bytes gives 11024.
  return static_cast<long>(std::min<uint32_t>(m, 64u << 20)) + 1024;
}

// OpenFile picks the tracks, StartAt places a cursor in each, and ReadNext merges them by decode
// time. Times handed out are file times less Shift().
class Mp4Demux : public PullDemux, public CodecParameters {
public:
  Mp4Demux() : PullDemux(kc::kMp4DemuxClsid), CodecParameters(kParams) {}

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast selects the ICodecParameters base, whose pointer differs from that of the PullDemux
    // base.
    if (riid == kc::kCodecParametersIid) return dsk::GetInterface(static_cast<kc::ICodecParameters*>(this), ppv);
    return PullDemux::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP CommitChanges() override {
    dsk::AutoLock lock(lock_);
    HRESULT hr = CodecParameters::CommitChanges();
    // With a file open, the first option takes effect here and changes the reported duration. The
    // second waits for the next StartAt.
    if (reader_) {
      zeroBased_ = params_.Get(kc::kParamMp4DemuxOption1) != 0;
      SetDuration(Duration());
    }
    return hr;
  }

protected:
  HRESULT OpenFile(AsyncSource& source, std::vector<DemuxStream>& streams, REFERENCE_TIME& duration) override;
  void CloseFile() override {
    // The reader was opened on bytes_, so it goes first.
    reader_.reset();
    bytes_.reset();
    tracks_.clear();
  }
  bool StartAt(REFERENCE_TIME position) override;
  DemuxRead ReadNext(DemuxSample& sample) override;

private:
  struct Track {
    // Not the pin number: that is the position in tracks_, and the two differ when the file holds
    // tracks that were passed over.
    size_t index;       // in the reader
    bool video;
    REFERENCE_TIME origin = 0;
    size_t next = 0;    // next sample to deliver
  };
  REFERENCE_TIME Duration() const;
  REFERENCE_TIME Shift() const { return zeroBased_ ? earliest_ : 0; }
  REFERENCE_TIME DtsOf(const Track& t, size_t i) const {
    const auto& info = reader_->tracks()[t.index];
    return ToRefTime(info.samples[i].dts, info.timescale) - Shift();
  }

  // Declared before reader_, so it is destroyed after it.
  std::unique_ptr<AsyncByteSource> bytes_;
  std::unique_ptr<kmedia::Mp4Reader> reader_;
  std::vector<Track> tracks_;           // in pin order
  REFERENCE_TIME earliest_ = 0;         // earliest presentation time of any sample
  bool zeroBased_ = false;
  // Set in StartAt and kept until the next start, so the interleaving does not change midway.
  bool audioLead_ = false;
};

REFERENCE_TIME Mp4Demux::Duration() const {
  REFERENCE_TIME end = 0;
  for (const auto& t : tracks_) {
    const auto& info = reader_->tracks()[t.index];
    // Every sample is looked at, since samples are stored in decode order and the last one need
    // not end latest.
    for (const auto& s : info.samples) end = std::max(end, ToRefTime(s.pts + s.duration, info.timescale));
  }
  // With samples from 2 s to 12 s, the result is 10 s when zero based; otherwise it is 12 s, or
  // the reader's own figure if that is longer.
  if (!zeroBased_) return std::max<REFERENCE_TIME>(end, static_cast<REFERENCE_TIME>(reader_->duration_seconds() * 1e7));
  return std::max<REFERENCE_TIME>(0, end - earliest_);
}

HRESULT Mp4Demux::OpenFile(AsyncSource& source, std::vector<DemuxStream>& streams, REFERENCE_TIME& duration) {
  bytes_ = std::make_unique<AsyncByteSource>(source);
  reader_ = std::make_unique<kmedia::Mp4Reader>();
  if (reader_->open(*bytes_) != kmedia::Mp4Status::ok) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto& tracks = reader_->tracks();
  int video = -1, audio = -1;
  for (size_t i = 0; i < tracks.size(); ++i) {
    // Tracks without samples or timescale cannot be timed. Of the rest, the first video and the
    // first audio track are used and others ignored.
    if (tracks[i].samples.empty() || !tracks[i].timescale) continue;
    if (tracks[i].kind == kmedia::Mp4TrackInfo::Kind::video && video < 0) video = static_cast<int>(i);
    if (tracks[i].kind == kmedia::Mp4TrackInfo::Kind::audio && audio < 0) audio = static_cast<int>(i);
  }
  if (video >= 0) {
    const auto& t = tracks[video];
    // tracks_ and streams grow together, so a position in one is valid in the other; ReadNext
    // relies on this.
    tracks_.push_back({static_cast<size_t>(video), true});
    streams.push_back({kc::kDemuxVideoPin, MakeAvcStreamType(t), LargestSample(t), 16});
  }
  if (audio >= 0) {
    const auto& t = tracks[audio];
    uint64_t bytes = 0;
    for (const auto& s : t.samples) bytes += s.size;
    // Average rate from the sample sizes: 160000 bytes over 480000 ticks at 48000 are 10 s, so
    // 128000 bits per second. An unknown duration leaves it at 0.
    const double seconds = t.duration > 0 ? double(t.duration) / t.timescale : 0;
    const DWORD bitrate = seconds > 0 ? static_cast<DWORD>(bytes * 8 / seconds) : 0;
    tracks_.push_back({static_cast<size_t>(audio), false});
    streams.push_back({kc::kDemuxAudioPin, MakeRawAacType(t.sample_rate, t.channels, bitrate, t.audio_specific_config),
                       LargestSample(t), 32});
  }
  if (streams.empty()) return VFW_E_TYPE_NOT_ACCEPTED;
  earliest_ = std::numeric_limits<REFERENCE_TIME>::max();
  for (const auto& t : tracks_) {
    const auto& info = reader_->tracks()[t.index];
    for (const auto& s : info.samples) earliest_ = std::min(earliest_, ToRefTime(s.pts, info.timescale));
  }
  // Duration() reads both this flag and earliest_, so they are set before it is called.
  zeroBased_ = params_.Get(kc::kParamMp4DemuxOption1) != 0;
  duration = Duration();
  return S_OK;
}

bool Mp4Demux::StartAt(REFERENCE_TIME position) {
  audioLead_ = params_.Get(kc::kParamMp4DemuxOption2) != 0;
  // The caller's position is on the shifted time line, while the samples carry file times.
  const REFERENCE_TIME fileTime = position + Shift();
  for (auto& t : tracks_) {
    const auto& info = reader_->tracks()[t.index];
    t.next = 0;
    if (position <= 0) continue;
    if (t.video) {
      size_t i = 0;
      // If the seek fails, next stays 0 and video starts at its first sample.
      if (reader_->seek(t.index, double(fileTime) / 1e7, i) == kmedia::Mp4Status::ok) t.next = i;
    } else {
      // Sound from the target on: the first sample still playing then.
      const auto& s = info.samples;
      // With 1024-tick frames from zero at 48000, a target of 1 s stops at index 46, which ends at
      // 10026666. Past the last sample it equals the size, which ReadNext takes as finished.
      size_t i = 0;
      while (i < s.size() && ToRefTime(s[i].pts + s[i].duration, info.timescale) <= fileTime) ++i;
      t.next = i;
    }
  }
  return true;
}

DemuxRead Mp4Demux::ReadNext(DemuxSample& s) {
  // The track whose next sample is due first (audio may count as earlier by the lead).
  int best = -1;
  REFERENCE_TIME bestTime = 0;
  for (size_t k = 0; k < tracks_.size(); ++k) {
    const Track& t = tracks_[k];
    if (t.next >= reader_->tracks()[t.index].samples.size()) continue;
    REFERENCE_TIME when = DtsOf(t, t.next);
    // Only the comparison is moved, not the sample's own time: audio due at 10.3 s competes as 9.8
    // s and goes before video due at 10.0 s.
    if (!t.video && audioLead_) when -= kAudioLead;
    // On equal times the earlier track wins, which is video when both are present.
    if (best < 0 || when < bestTime) {
      best = static_cast<int>(k);
      bestTime = when;
    }
  }
  if (best < 0) return DemuxRead::end;
  Track& t = tracks_[best];
  const auto& info = reader_->tracks()[t.index];
  const auto& smp = info.samples[t.next];
  if (reader_->read_sample(t.index, t.next, s.data) != kmedia::Mp4Status::ok) return DemuxRead::failed;
  // Moves on only after a successful read.
  ++t.next;
  s.stream = best;
  s.timed = true;
  // Ordering used decode times, but the sample carries presentation times, so starts can go
  // backwards where pictures are reordered.
  s.start = ToRefTime(smp.pts, info.timescale) - Shift();
  s.hasStop = true;
  s.stop = ToRefTime(smp.pts + smp.duration, info.timescale) - Shift();
  s.sync = smp.sync;
  return DemuxRead::sample;
}

}  // namespace

HRESULT CreateMp4Demux(REFIID riid, void** ppv) { return dsk::CreateInstance<Mp4Demux>(riid, ppv); }

}  // namespace kcodecs
