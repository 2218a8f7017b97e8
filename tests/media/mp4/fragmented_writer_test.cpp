/*
 * Muxes H.264 and AAC into fragmented MP4 and checks the result from outside, by walking the boxes
 * and by having ffmpeg and ffprobe read the file. Most tests start from one shared set of encoded
 * sources, open a writer on a byte sink, feed samples in decode order and call finish before
 * looking at the bytes. Two sinks defined here stand for failing storage: one silently loses data
 * after a budget, the other reports an error. The remaining cases cover rejected arguments,
 * missing video, reordered timestamps and AAC priming.
 */
#include "media/aac/encoder.h"
#include "media/mp4/fragmented_writer.h"
#include "tests/media/aac/signals.h"
#include "tests/media/mp4/mp4_fixture.h"
#include "tests/media/mp4/stream_fixtures.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using namespace kmedia;
using ktest::quote;

using namespace mp4test;

TEST(FragmentedMp4Writer, FfmpegReadsBothTracksWithoutComplaint) {
    const auto& s = sources();
    ASSERT_EQ(s.video.units.size(), size_t(kFrames));
    // Three seconds at 48 kHz are about 140 frames of 1024 samples, so 100 is a loose floor that
    // catches an encoder that failed or stopped early.
    ASSERT_GT(s.audio.frames.size(), 100u);
    uint32_t fragments = 0;
    auto file = mux_av(s, &fragments);
    // One fragment for each second of the three-second source.
    EXPECT_EQ(fragments, 3u);
    ktest::ScratchDir dir("mp4_av");
    auto path = dir / "av.mp4";
    ktest::write_file(path, file);

    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -i " + quote(path.string()) + " -f null -");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    // probe_value looks for a newline before the key, so one is put in front to let the very first
    // line match.
    auto p = "\n" + ktest::probe(path);
    EXPECT_EQ(probe_value(p, "codec_name", 0), "h264");
    EXPECT_EQ(probe_value(p, "width"), "320");
    EXPECT_EQ(probe_value(p, "height"), "240");
    EXPECT_EQ(probe_value(p, "codec_name", 1), "aac");
    EXPECT_EQ(probe_value(p, "sample_rate"), "48000");
    EXPECT_EQ(probe_value(p, "channels"), "2");
    EXPECT_NEAR(std::stod(probe_value(p, "duration", 2)), 3.0, 0.05);  // the format's duration
    EXPECT_EQ(count_frames(path, "v"), kFrames);
}

TEST(FragmentedMp4Writer, LayoutIsHeaderFragmentsThenIndex) {
    const auto& s = sources();
    auto file = mux_av(s);
    auto boxes = mp4test::top_level_boxes(file);
    // ftyp and moov, three pairs of moof and mdat, and the closing mfra: nine boxes, with the
    // moofs at indexes 2, 4 and 6.
    ASSERT_EQ(boxes.size(), 2u + 3u * 2u + 1u);
    EXPECT_STREQ(boxes[0].type, "ftyp");
    EXPECT_STREQ(boxes[1].type, "moov");
    for (int f = 0; f < 3; ++f) {
        const auto& moof = boxes[2 + 2 * f];
        EXPECT_STREQ(moof.type, "moof");
        EXPECT_STREQ(boxes[3 + 2 * f].type, "mdat");
        // Both tracks in every fragment: interleaved by time, not one after the other.
        std::string body(file.begin() + long(moof.offset), file.begin() + long(moof.offset + moof.size));
        size_t trafs = 0;
        for (size_t at = body.find("traf"); at != std::string::npos; at = body.find("traf", at + 1)) ++trafs;
        EXPECT_EQ(trafs, 2u) << "fragment " << f;
    }
    EXPECT_STREQ(boxes.back().type, "mfra");
    // mfro's last field is the size of the whole mfra, for readers that start at the end.
    const uint8_t* tail = file.data() + file.size() - 4;
    EXPECT_EQ((uint64_t(tail[0]) << 24 | tail[1] << 16 | tail[2] << 8 | tail[3]), boxes.back().size);

    // The video track's tfra: one entry per fragment, pointing at its moof, timed at its first sample.
    const auto& mfra = boxes.back();
    auto be = [&](uint64_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | file[at + uint64_t(i)];
        return v;
    };
    // Skips the 8-byte size and type of mfra to reach its first child. Within tfra, version and
    // flags are at 8, track_ID at 12, the field-length word at 16, the entry count at 20 and the
    // entries from 24.
    const uint64_t tfra = mfra.offset + 8;
    ASSERT_EQ(std::string(file.begin() + long(tfra + 4), file.begin() + long(tfra + 8)), "tfra");
    EXPECT_EQ(be(tfra + 12, 4), 1u);  // track_ID
    ASSERT_EQ(be(tfra + 20, 4), 3u);  // number_of_entry
    for (int e = 0; e < 3; ++e) {
        // An entry takes 19 bytes: 8 of time, 8 of moof offset, and one each for the traf, trun
        // and sample numbers.
        const uint64_t at = tfra + 24 + uint64_t(e) * 19;
        // Times are in the video track's 90 kHz units, so the entries read 0, 90000 and 180000.
        EXPECT_EQ(be(at, 8), uint64_t(e) * 90000) << e;              // time
        EXPECT_EQ(be(at + 8, 8), boxes[2 + 2 * size_t(e)].offset) << e;  // moof_offset
    }

    ktest::ScratchDir dir("mp4_seek");
    auto path = dir / "seek.mp4";
    ktest::write_file(path, file);
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -ss 2.0 -i " + quote(path.string()) +
                        " -map 0:v -f framecrc -");
    EXPECT_EQ(r.exit_code, 0);
    // The first letter is left out so that both "Error" and "error" match.
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
    // ffmpeg can seek through the index instead of scanning the fragments.
    r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -use_mfra_for pts -ss 2.0 -i " + quote(path.string()) +
                   " -map 0:v -f framecrc -");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output.find("rror"), std::string::npos) << r.output;
}

// Keeps only the first `budget` bytes of write I/O, as a power cut does; later
// writes (and patches) are lost.
class PowerCutSink final : public SeekableByteSink {
public:
    explicit PowerCutSink(uint64_t budget) : budget_(budget) {}
    bool write(std::span<const uint8_t> b) override {
        // Only what is left of the budget is stored, yet the call reports success and the position
        // moves by the full length, so the writer cannot notice the loss. With 10 bytes left, a
        // write of 16 stores 10 and advances 16. Rewrites after a seek use up the budget like new
        // data.
        size_t n = std::min<uint64_t>(b.size(), budget_);
        budget_ -= n;
        // Growing the vector fills with zeros, so when a later write comes in past the cut, the
        // lost stretch before it reads as zero bytes.
        if (pos_ + n > data_.size()) data_.resize(pos_ + n);
        std::memcpy(data_.data() + pos_, b.data(), n);
        pos_ += b.size();
        return true;
    }
    bool seek(uint64_t o) override { pos_ = o; return true; }
    uint64_t position() const override { return pos_; }
    std::vector<uint8_t> data_;

private:
    uint64_t budget_, pos_ = 0;
};

TEST(FragmentedMp4Writer, RecordingCutOffAnywherePlaysToItsLastCompleteFragment) {
    const auto& s = sources();
    auto file = mux_av(s);
    auto boxes = mp4test::top_level_boxes(file);
    ktest::ScratchDir dir("mp4_cut");
    // Cuts inside the header, inside each moof, inside and at the end of each mdat, in the index.
    std::vector<uint64_t> cuts = {boxes[1].offset + 20};
    // Visits the moofs at 2, 4 and 6; the bound leaves out the mfra at the end.
    for (size_t i = 2; i + 1 < boxes.size(); i += 2) {
        // Box offsets count each byte once, but the budget is also charged for bytes written
        // again. Each earlier fragment therefore adds 4: 0, 4 and 8 for the three fragments.
        uint64_t patches = (i - 2) / 2 * 4;
        cuts.push_back(patches + boxes[i].offset + boxes[i].size / 2);
        cuts.push_back(patches + boxes[i + 1].offset + boxes[i + 1].size / 3);
        cuts.push_back(patches + boxes[i + 1].offset + boxes[i + 1].size);
        cuts.push_back(patches + boxes[i + 1].offset + boxes[i + 1].size + 4);
    }
    cuts.push_back(file.size() - 10);
    for (uint64_t cut : cuts) {
        PowerCutSink sink(cut);
        FragmentedMp4Writer w;
        ASSERT_EQ(w.open(sink, av_config(s)), Mp4Status::ok);
        feed_av(s, w);  // power lost before finish()
        // A moof found in the damaged file must stand for a whole second of playable video. The
        // cuts inside an mdat make this strict: a fragment must not show up as a moof while its
        // samples are incomplete.
        int complete = 0;
        for (const auto& b : mp4test::top_level_boxes(sink.data_))
            if (std::strcmp(b.type, "moof") == 0) ++complete;
        auto path = dir / "cut.mp4";
        ktest::write_file(path, sink.data_);
        EXPECT_EQ(count_frames(path, "v"), complete * kFps) << "cut at " << cut;
        // A second of audio is 48000 / 1024 = 46.875 frames, so a complete fragment is sure to
        // hold 46.
        EXPECT_GE(count_frames(path, "a"), complete * 46) << "cut at " << cut;
        if (cut >= boxes[4].offset + 8) {
            EXPECT_GE(complete, 1) << "cut at " << cut;
        }
    }
}

// A sink that fails after a set number of bytes, as a full disk does.
class FailingSink final : public SeekableByteSink {
public:
    explicit FailingSink(uint64_t limit) : limit_(limit) {}
    // A write that would cross the limit is refused whole and leaves the position alone. The test
    // is on position, not on total bytes, so going back to patch earlier data still works. The
    // contents are not kept.
    bool write(std::span<const uint8_t> b) override {
        if (pos_ + b.size() > limit_) return false;
        pos_ += b.size();
        return true;
    }
    bool seek(uint64_t o) override { pos_ = o; return true; }
    uint64_t position() const override { return pos_; }

private:
    uint64_t limit_, pos_ = 0;
};

TEST(FragmentedMp4Writer, RejectsBadInputAndReportsSinkErrors) {
    const auto& s = sources();
    MemoryByteSink sink;
    {
        FragmentedMp4Writer w;
        // A configuration with neither track is refused.
        EXPECT_EQ(w.open(sink, FragmentedMp4Config{}), Mp4Status::invalid_argument);
        auto c = av_config(s);
        c.video->sps = {0x67, 0x42};
        EXPECT_EQ(w.open(sink, c), Mp4Status::invalid_argument);
        c = av_config(s);
        c.audio->audio_specific_config.clear();
        EXPECT_EQ(w.open(sink, c), Mp4Status::invalid_argument);
        // None of the opens above succeeded, so the writer still counts as closed. The failed
        // attempts do not stop the next open from judging its own arguments.
        EXPECT_EQ(w.write_video(Mp4Sample{s.video.units[0].data, 0, 0, true}), Mp4Status::bad_state);
    }
    {
        FragmentedMp4Writer w;
        ASSERT_EQ(w.open(sink, av_config(s)), Mp4Status::ok);
        const auto& au = s.video.units[0].data;
        EXPECT_EQ(w.write_video(Mp4Sample{au, 0, 0, true}), Mp4Status::ok);
        EXPECT_EQ(w.write_video(Mp4Sample{au, 0, 0, true}), Mp4Status::invalid_argument);  // dts not rising
        std::vector<uint8_t> bad_length(au);
        // Samples carry big-endian NAL unit lengths, and 0x7f in the top byte claims far more data
        // than the sample holds. The dts of 3600 below does rise, so the length alone is the
        // reason for the refusal.
        bad_length[0] = 0x7f;
        EXPECT_EQ(w.write_video(Mp4Sample{bad_length, 3600, 3600, false}), Mp4Status::invalid_argument);
        EXPECT_EQ(w.write_audio(Mp4Sample{{}, 0, 0, true}), Mp4Status::invalid_argument);
        // Rejected samples do not spoil the recording: the one good sample can still be finished.
        // After that the writer accepts neither a second finish nor more samples.
        EXPECT_EQ(w.finish(), Mp4Status::ok);
        EXPECT_EQ(w.finish(), Mp4Status::bad_state);
        EXPECT_EQ(w.write_video(Mp4Sample{au, 7200, 7200, true}), Mp4Status::bad_state);
    }
    for (uint64_t limit : {uint64_t{10}, uint64_t{2000}, uint64_t{60000}}) {
        FailingSink failing(limit);
        FragmentedMp4Writer w;
        // Opening must succeed even with room for only 10 bytes, so the sink's error has to come
        // out of a later call.
        ASSERT_EQ(w.open(failing, av_config(s)), Mp4Status::ok);
        Mp4Status worst = Mp4Status::ok;
        for (size_t v = 0; v < s.video.units.size(); ++v) {
            Mp4Status st = w.write_video(Mp4Sample{s.video.units[v].data, int64_t(v) * kVideoTicks,
                                                   int64_t(v) * kVideoTicks, s.video.units[v].idr});
            // Holds the latest failure, not the first, so if later writes answer with a different
            // status, finish has to report io_error.
            if (st != Mp4Status::ok) worst = st;
        }
        // Samples may be held back until a fragment is complete, so a failure can first appear
        // here.
        Mp4Status fin = w.finish();
        EXPECT_TRUE(worst == Mp4Status::io_error || fin == Mp4Status::io_error) << "limit " << limit;
    }
}

TEST(FragmentedMp4Writer, AudioKeepsFlowingWhenVideoNeverComes) {
    // No picture (no signal, a stalled encoder): audio must still reach the disk,
    // a fragment at a time, not pile up in memory.
    const auto& s = sources();
    MemoryByteSink sink;
    FragmentedMp4Writer w;
    ASSERT_EQ(w.open(sink, av_config(s)), Mp4Status::ok);
    const size_t n = s.audio.frames.size();
    // The three seconds of frames are played twice through a % n while the timestamps keep rising
    // with a. 480000000 ticks at 48 kHz put the start at 10000 seconds.
    for (size_t a = 0; a < 2 * n; ++a)  // six seconds, from a large start time
        ASSERT_EQ(w.write_audio(Mp4Sample{s.audio.frames[a % n], 480000000 + audio_pts(a), 480000000 + audio_pts(a), true}),
                  Mp4Status::ok);
    // Checked before finish, so these fragments were written while audio was arriving and not by
    // the final flush.
    EXPECT_GE(w.fragments_written(), 3u);
    ASSERT_EQ(w.finish(), Mp4Status::ok);
    ktest::ScratchDir dir("mp4_novideo");
    auto path = dir / "novideo.mp4";
    ktest::write_file(path, sink.bytes());
    EXPECT_GE(count_frames(path, "a"), int(2 * n) - 1);
}

TEST(FragmentedMp4Writer, CompositionOffsetsAndNegativeStartAreKept) {
    // Decode order I P B with the presentation one frame late, starting one frame early,
    // as encoders with reordering deliver it.
    const auto& s = sources();
    FragmentedMp4Config c = av_config(s);
    // Leaves a video-only file, so no audio timestamps influence the start time.
    c.audio.reset();
    MemoryByteSink sink;
    FragmentedMp4Writer w;
    ASSERT_EQ(w.open(sink, c), Mp4Status::ok);
    for (int v = 0; v < kFrames; ++v) {
        // Frame 0 gets dts -3600 and pts 0, frame 1 gets 0 and 3600, and so on: a constant
        // composition offset of one frame. At 90 kHz, -3600 is the -0.040000 expected from ffprobe
        // below.
        int64_t dts = int64_t(v - 1) * kVideoTicks;
        int64_t pts = int64_t(v) * kVideoTicks;
        ASSERT_EQ(w.write_video(Mp4Sample{s.video.units[size_t(v)].data, dts, pts, s.video.units[size_t(v)].idr}),
                  Mp4Status::ok);
    }
    ASSERT_EQ(w.finish(), Mp4Status::ok);
    ktest::ScratchDir dir("mp4_cto");
    auto path = dir / "cto.mp4";
    ktest::write_file(path, sink.bytes());
    auto r = ktest::run("ffprobe -v error -select_streams v -show_entries packet=pts_time,dts_time -of csv=p=0 " +
                        quote(path.string()));
    ASSERT_EQ(r.exit_code, 0);
    std::istringstream in(r.output);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "0.000000,-0.040000") << r.output.substr(0, 200);
    EXPECT_EQ(count_frames(path, "v"), kFrames);
}

TEST(FragmentedMp4Writer, AudioOnlyM4aPlacesEncoderPrimingBeforeTimeZero) {
    const uint32_t rate = 44100;
    auto pcm = aactest::make_tones(rate, 2.0);
    kmedia::aac::AacEncoder enc;
    ASSERT_EQ(enc.open({rate, 2, 192000, kmedia::aac::PcmFormat::s16}), kmedia::aac::AacStatus::ok);
    std::vector<kmedia::aac::AacPacket> packets;
    enc.encode(aactest::to_s16_bytes(pcm), packets);
    // Brings out the packets still held by the encoder; without it the end of the tones would be
    // missing from the file.
    enc.flush(packets);

    FragmentedMp4Config c;
    c.audio = Mp4AudioTrackConfig{rate, 2, enc.audio_specific_config(), 192000, 1024};
    MemoryByteSink sink;
    FragmentedMp4Writer w;
    ASSERT_EQ(w.open(sink, c), Mp4Status::ok);
    // The encoder's own timestamps are passed on unchanged, with dts equal to pts because AAC is
    // not reordered.
    for (const auto& p : packets) ASSERT_EQ(w.write_audio(Mp4Sample{p.data, p.pts, p.pts, true}), Mp4Status::ok);
    ASSERT_EQ(w.finish(), Mp4Status::ok);
    EXPECT_EQ(w.fragments_written(), 2u);

    ktest::ScratchDir dir("mp4_m4a");
    auto path = dir / "tones.m4a";
    ktest::write_file(path, sink.bytes());
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -i " + quote(path.string()) + " -f null -");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    auto p = "\n" + ktest::probe(path);
    EXPECT_EQ(probe_value(p, "codec_name"), "aac");
    EXPECT_EQ(probe_value(p, "profile"), "LC");
    EXPECT_EQ(probe_value(p, "sample_rate"), "44100");
    // With a single stream, the format's duration is the second match, index 1, where the
    // two-track file needs index 2.
    EXPECT_NEAR(std::stod(probe_value(p, "duration", 1)), 2.0, 0.05);
    // The edit list moves the priming frame before time zero; ffmpeg shows it there
    // (and still outputs it, as it does for its own fragmented files).
    EXPECT_NEAR(std::stod(probe_value(p, "start_time")), -1024.0 / rate, 1e-4);
    // ffmpeg outputs the priming samples as well, so the comparison is told of kPriming to line
    // the decoded signal up with the source.
    auto fig = aactest::compare(pcm, aactest::ffmpeg_decode(path, rate), kmedia::aac::AacEncoder::kPriming);
    EXPECT_GT(fig.snr_db, 35.0);
}

} // namespace
