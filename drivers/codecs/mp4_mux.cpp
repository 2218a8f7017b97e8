/*
 * Writes one video and one audio stream into a fragmented MP4 file. Start turns the media types
 * into track settings and opens the writer on a sink that forwards to the caller's file; Write
 * converts each sample's time to track ticks and passes it on; Finish closes the file and drops
 * the writer. Write and Finish fail unless a writer exists, so Start has to come first.
 */
#include "mp4_mux.h"
#include "factories.h"

#include <mmreg.h>

#include "codec_types.h"
#include "codecs.h"

namespace kcodecs {

class Mp4Mux::Sink final : public kmedia::SeekableByteSink {
public:
  explicit Sink(FileSink& file) : file_(file) {}
  bool write(std::span<const uint8_t> bytes) override { return file_.Write(bytes.data(), bytes.size()); }
  bool seek(uint64_t offset) override { return file_.Seek(offset); }
  uint64_t position() const override { return file_.Position(); }

private:
  // Borrowed, so the file must outlive the sink and the writer that uses it.
  FileSink& file_;
};

namespace {

// The nearest track tick of a time in 100 ns (the times are sample counts divided down,
// so truncating would lose a tick now and then).
int64_t NearestTick(REFERENCE_TIME t, int64_t rate) {
  // A 1024-sample frame at 48000 lasts 213333 units, which scales to 1023.99 ticks: truncating
  // gives 1023, rounding gives 1024. Negative times round by magnitude, to -1024.
  const int64_t scaled = t * rate, half = 5000000;
  return scaled >= 0 ? (scaled + half) / 10000000 : -((half - scaled) / 10000000);
}

}  // namespace

Mp4Mux::Mp4Mux() : MuxFilter(kestrel_codecs::kMp4MuxClsid, AvcSubtype(), RawAacSubtype()) {}
// Defined here because destroying sink_ needs the complete Sink class.
Mp4Mux::~Mp4Mux() = default;

bool Mp4Mux::Start(FileSink& file, const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio,
                   uint32_t fragmentMs) {
  kmedia::FragmentedMp4Config config;
  config.fragment_ms = fragmentMs;
  if (video) {
    kmedia::Mp4VideoTrackConfig v;
    LONG w = 0, h = 0;
    if (!AvcFrameSize(*video, w, h) || !AvcParameterSets(*video, v.sps, v.pps)) return false;
    v.width = static_cast<uint16_t>(w);
    v.height = static_cast<uint16_t>(h);
    v.timescale = 90000;
    config.video = v;
  }
  if (audio) {
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(audio->pbFormat);
    if (!wf || audio->cbFormat < sizeof(WAVEFORMATEX)) return false;
    kmedia::Mp4AudioTrackConfig a;
    a.sample_rate = wf->nSamplesPerSec;
    a.channels = wf->nChannels;
    a.audio_specific_config = RawAacConfig(*audio);
    a.avg_bitrate = wf->nAvgBytesPerSec * 8;
    if (a.audio_specific_config.empty() || !a.sample_rate) return false;
    audioRate_ = a.sample_rate;
    config.audio = a;
  }
  // INT64_MIN marks a track that has had no sample yet.
  lastDts_[0] = lastDts_[1] = INT64_MIN;
  sink_ = std::make_unique<Sink>(file);
  writer_ = std::make_unique<kmedia::FragmentedMp4Writer>();
  return writer_->open(*sink_, config) == kmedia::Mp4Status::ok;
}

bool Mp4Mux::Write(bool video, std::span<const uint8_t> data, REFERENCE_TIME start, bool sync) {
  if (!writer_) return false;
  kmedia::Mp4Sample s;
  s.data = data;
  // Every audio frame counts as a sync sample, whatever the caller says.
  s.sync = video ? sync : true;
  // Times before zero (the AAC priming frame) become the track's edit list.
  int64_t dts = NearestTick(start, video ? 90000 : audioRate_);
  int64_t& last = lastDts_[video ? 0 : 1];
  // Decode times must rise within a track: after 3000, another 3000 becomes 3001.
  if (last != INT64_MIN && dts <= last) dts = last + 1;
  last = dts;
  s.dts = s.pts = dts;
  return (video ? writer_->write_video(s) : writer_->write_audio(s)) == kmedia::Mp4Status::ok;
}

bool Mp4Mux::Finish() {
  if (!writer_) return false;
  const bool ok = writer_->finish() == kmedia::Mp4Status::ok;
  writer_.reset();
  return ok;
}

HRESULT CreateMp4Mux(REFIID riid, void** ppv) { return Mp4Mux::Create(riid, ppv); }

}  // namespace kcodecs
