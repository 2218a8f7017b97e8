/*
 * Writes timed video and audio samples as an MPEG program stream through the media library's
 * muxer. Start creates the state for one file and declares the streams present, Write gives each
 * sample a rising 90 kHz time and passes it on, and Finish completes the stream and drops the
 * state. The muxer reaches the file through an adapter that only refers to it, so the file must
 * outlive the state.
 */
#include "mpeg_mux.h"
#include "factories.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>

#include "codecs.h"
#include "media/mpegps/ps_muxer.h"

namespace kcodecs {

namespace {

class PsSink final : public kmedia::SeekableByteSink {
public:
  explicit PsSink(FileSink& file) : file_(file) {}
  bool write(std::span<const uint8_t> bytes) override { return file_.Write(bytes.data(), bytes.size()); }
  bool seek(uint64_t position) override { return file_.Seek(position); }
  uint64_t position() const override { return file_.Position(); }

private:
  FileSink& file_;
};

}  // namespace

struct MpegMux::State {
  explicit State(FileSink& file) : sink(file), muxer(sink) {}
  // Must stay ahead of the muxer: members are built in this order, and the muxer is constructed on
  // the sink.
  PsSink sink;
  kmedia::PsMuxer muxer;
  // Both arrays use index 0 for video and 1 for audio. INT64_MIN marks a stream that has had no
  // sample yet.
  int stream[2] = {-1, -1};
  int64_t last[2] = {INT64_MIN, INT64_MIN};
};

MpegMux::MpegMux() : MuxFilter(kestrel_codecs::kMpegMuxClsid, MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG1AudioPayload) {}
// Defined here because unique_ptr needs the complete State to delete it.
MpegMux::~MpegMux() = default;

bool MpegMux::Start(FileSink& file, const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio, uint32_t) {
  state_ = std::make_unique<State>(file);
  if (video) {
    kmedia::PsStreamConfig c;
    c.kind = kmedia::PsStreamKind::mpeg_video;
    if (video->formattype == FORMAT_MPEG2Video && video->cbFormat >= sizeof(MPEG2VIDEOINFO) - 4)
      c.bitrate = static_cast<int>(reinterpret_cast<const MPEG2VIDEOINFO*>(video->pbFormat)->hdr.dwBitRate);
    // Without a usable rate in the format, 15000000 is assumed, which the next step raises to
    // 22500000.
    if (c.bitrate <= 0) c.bitrate = 15000000;
    c.bitrate += c.bitrate / 2;  // peaks of I pictures
    state_->stream[0] = state_->muxer.add_stream(c);
    if (state_->stream[0] < 0) return false;
  }
  if (audio) {
    kmedia::PsStreamConfig c;
    c.kind = kmedia::PsStreamKind::mpeg_audio;
    c.bitrate = 384000;
    if (audio->formattype == FORMAT_WaveFormatEx && audio->cbFormat >= sizeof(WAVEFORMATEX))
      c.bitrate = static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(audio->pbFormat)->nAvgBytesPerSec * 8);
    state_->stream[1] = state_->muxer.add_stream(c);
    if (state_->stream[1] < 0) return false;
  }
  return state_->muxer.start() == kmedia::PsMuxStatus::ok;
}

bool MpegMux::Write(bool video, std::span<const uint8_t> data, REFERENCE_TIME start, bool) {
  if (!state_) return false;
  const int i = video ? 0 : 1;
  // Every stream starts a little after zero, so that sound stamped ahead of its first input
  // sample (for its decoder's delay) still has a time of its own.
  constexpr int64_t kLead = 4500;  // 50 ms at 90 kHz
  // 100 ns units become 90 kHz ticks: a start of 400000 gives 3600 + 4500 = 8100. Starts earlier
  // than 50 ms before zero are held at 0.
  int64_t pts = std::max<int64_t>(0, start * 9 / 1000 + kLead);
  // Clamping and rounding can give neighbouring samples the same tick, so a repeated time moves
  // one tick on.
  if (state_->last[i] != INT64_MIN && pts <= state_->last[i]) pts = state_->last[i] + 1;
  state_->last[i] = pts;
  kmedia::PsPacket p;
  p.data = data;
  p.pts = pts;
  return state_->muxer.write(state_->stream[i], p) == kmedia::PsMuxStatus::ok;
}

bool MpegMux::Finish() {
  if (!state_) return false;
  const bool ok = state_->muxer.finish() == kmedia::PsMuxStatus::ok;
  state_.reset();
  return ok;
}

HRESULT CreateMpegMux(REFIID riid, void** ppv) { return MpegMux::Create(riid, ppv); }

}  // namespace kcodecs
