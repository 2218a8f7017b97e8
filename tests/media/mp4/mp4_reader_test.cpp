/*
 * Checks Mp4Reader against streams fed through the project's own writer, against files made by
 * ffmpeg, and against input that is cut short or corrupted. For intact files, tracks, timing and
 * samples are compared with a reference: the source streams or ffprobe's packet list. PowerCutSink
 * produces the interrupted recordings, and exercise() walks whatever the reader accepts from
 * damaged bytes. Tracks and samples are used only after open() has returned ok.
 */
#include "media/mp4/mp4_reader.h"
#include "tests/media/mp4/mp4_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using namespace kmedia;
using namespace mp4test;
using ktest::quote;

// With no track of that kind the result is tracks().size(), one past the last index, so a caller
// can assert it is below the count before indexing.
size_t track_of(const Mp4Reader& r, Mp4TrackInfo::Kind kind) {
    for (size_t i = 0; i < r.tracks().size(); ++i)
        if (r.tracks()[i].kind == kind) return i;
    return r.tracks().size();
}

TEST(Mp4Reader, ReadsBackWhatOurWriterWrote) {
    const auto& s = sources();
    auto file = mux_av(s);
    MemorySource src(file);
    Mp4Reader r;
    ASSERT_EQ(r.open(src), Mp4Status::ok);
    EXPECT_TRUE(r.fragmented());
    ASSERT_EQ(r.tracks().size(), 2u);
    const size_t v = track_of(r, Mp4TrackInfo::Kind::video), a = track_of(r, Mp4TrackInfo::Kind::audio);
    ASSERT_LT(v, 2u);
    ASSERT_LT(a, 2u);
    const auto& vt = r.tracks()[v];
    EXPECT_EQ(vt.width, 320);
    EXPECT_EQ(vt.height, 240);
    EXPECT_EQ(vt.timescale, 90000u);
    ASSERT_EQ(vt.sps.size(), 1u);
    EXPECT_EQ(vt.sps[0], s.video.sps);
    EXPECT_EQ(vt.pps[0], s.video.pps);
    ASSERT_EQ(vt.samples.size(), s.video.units.size());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < vt.samples.size(); ++i) {
        ASSERT_EQ(r.read_sample(v, i, bytes), Mp4Status::ok);
        EXPECT_EQ(bytes, s.video.units[i].data) << i;
        // Ticks are 90000 / 25 = 3600 per frame, so sample 10 must decode at 36000.
        EXPECT_EQ(vt.samples[i].dts, int64_t(i) * kVideoTicks);
        EXPECT_EQ(vt.samples[i].sync, s.video.units[i].idr) << i;
    }
    const auto& at = r.tracks()[a];
    EXPECT_EQ(at.sample_rate, 48000u);
    EXPECT_EQ(at.channels, 2);
    EXPECT_EQ(at.audio_specific_config, s.audio.audio_specific_config);
    // Three seconds at 48000 Hz is about 140 frames of 1024 samples; this keeps the loop below
    // from passing on a nearly empty track.
    ASSERT_GT(at.samples.size(), 100u);
    for (size_t i = 0; i < at.samples.size(); ++i) {
        ASSERT_EQ(r.read_sample(a, i, bytes), Mp4Status::ok);
        EXPECT_EQ(bytes, s.audio.frames[i]) << i;
        EXPECT_EQ(at.samples[i].pts, audio_pts(i)) << i;  // edit list applied: priming before zero
    }
    EXPECT_NEAR(r.duration_seconds(), 3.0, 0.05);

    struct SeekCase {
        double t;
        size_t video_index;
    };
    // Seeking lands on the sync sample at or before the time: 2.5 s is frame 62, which falls back
    // to 50. Times past the end give the last sync sample, negative ones the first.
    for (auto c : {SeekCase{0.0, 0}, SeekCase{0.99, 0}, SeekCase{1.0, 25}, SeekCase{2.5, 50}, SeekCase{99, 50},
                   SeekCase{-1, 0}}) {
        // No case expects 99, so a seek that returns ok without setting the index fails.
        size_t idx = 99;
        ASSERT_EQ(r.seek(v, c.t, idx), Mp4Status::ok);
        EXPECT_EQ(idx, c.video_index) << c.t;
    }
    size_t idx = 0;
    ASSERT_EQ(r.seek(a, 1.5, idx), Mp4Status::ok);
    // Audio can only be hit to within one AAC frame, 1024 / 48000 or about 21 ms.
    EXPECT_NEAR(double(at.samples[idx].pts) / 48000, 1.5, 1024.0 / 48000);
    EXPECT_EQ(r.read_sample(7, 0, bytes), Mp4Status::invalid_argument);
    EXPECT_EQ(r.read_sample(v, 1000, bytes), Mp4Status::invalid_argument);
}

struct Packet {
    int stream;
    int64_t pts, dts;
    uint32_t size;
    bool key;
};

// Lists packets in the order ffprobe prints them, with times in each stream's own time base, which
// lets them be compared with the reader's ticks without conversion.
std::vector<Packet> ffprobe_packets(const std::filesystem::path& f) {
    auto r = ktest::run("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags -of csv=p=0 " +
                        quote(f.string()));
    std::vector<Packet> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        Packet p{};
        char flags[8] = {};
        // All five fields must parse, so a line with a missing value such as N/A is dropped; the
        // sample count check in the caller then shows the gap.
        if (std::sscanf(line.c_str(), "%d,%ld,%ld,%u,%7s", &p.stream, &p.pts, &p.dts, &p.size, flags) == 5) {
            p.key = flags[0] == 'K';
            out.push_back(p);
        }
    }
    return out;
}

TEST(Mp4Reader, ReadsWhatFfmpegWritesAsFfprobeDoes) {
    struct Case {
        const char* name;
        const char* args;
        bool fragmented;
    };
    const Case cases[] = {
        {"moov at the end, B-frames", "-movflags +use_metadata_tags", false},
        {"moov first", "-movflags +faststart", false},
        {"QuickTime, as phones write", "-f mov", false},
        {"fragmented", "-movflags frag_keyframe+empty_moov+default_base_moof", true},
        // (ffmpeg 5.1 writes global_sidx files without default_base_moof with broken offsets.)
        {"fragmented with sidx", "-movflags frag_keyframe+empty_moov+default_base_moof+global_sidx", true},
    };
    ktest::ScratchDir dir("mp4_ffmpeg");
    for (const auto& c : cases) {
        auto path = dir / "in.mp4";
        // Two B-frames make pts differ from dts, so mixing up the two would show. Each case
        // overwrites the same file.
        auto made = ktest::run(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=f=500:r=44100 "
            "-t 2.5 -c:v libx264 -preset veryfast -g 30 -bf 2 -c:a aac -b:a 128k " + std::string(c.args) + " " +
            quote(path.string()));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        auto file = ktest::read_file(path);
        MemorySource src(file);
        Mp4Reader r;
        ASSERT_EQ(r.open(src), Mp4Status::ok) << c.name;
        EXPECT_EQ(r.fragmented(), c.fragmented) << c.name;
        ASSERT_EQ(r.tracks().size(), 2u) << c.name;
        EXPECT_NEAR(r.duration_seconds(), 2.5, 0.1) << c.name;
        auto packets = ffprobe_packets(path);
        for (int stream = 0; stream < 2; ++stream) {
            std::vector<Packet> theirs;
            for (const auto& p : packets)
                if (p.stream == stream) theirs.push_back(p);
            // Relies on the reader listing tracks in the file's stream order, video first, as the
            // ffmpeg inputs are given.
            const auto& t = r.tracks()[size_t(stream)];
            ASSERT_EQ(t.samples.size(), theirs.size()) << c.name << " stream " << stream;
            for (size_t i = 0; i < theirs.size(); ++i) {
                EXPECT_EQ(t.samples[i].size, theirs[i].size) << c.name << " " << stream << ":" << i;
                EXPECT_EQ(t.samples[i].pts, theirs[i].pts) << c.name << " " << stream << ":" << i;
                EXPECT_EQ(t.samples[i].dts, theirs[i].dts) << c.name << " " << stream << ":" << i;
                EXPECT_EQ(t.samples[i].sync, theirs[i].key) << c.name << " " << stream << ":" << i;
            }
        }
        EXPECT_TRUE(r.tracks()[0].samples[0].sync) << c.name;
        // Offsets are right when every video sample is exactly a run of length-prefixed NAL units.
        std::vector<uint8_t> au;
        for (size_t i = 0; i < r.tracks()[0].samples.size(); ++i) {
            ASSERT_EQ(r.read_sample(0, i, au), Mp4Status::ok);
            // Each step skips a 4-byte big-endian length and its payload: units of 10 and 20 bytes
            // take pos from 0 to 14 to 38. A wrong offset reads picture data as lengths and almost
            // surely misses the exact end.
            size_t pos = 0;
            while (pos + 4 <= au.size()) pos += 4 + (size_t(au[pos]) << 24 | au[pos + 1] << 16 | au[pos + 2] << 8 | au[pos + 3]);
            EXPECT_EQ(pos, au.size()) << c.name << " sample " << i;
        }
        EXPECT_EQ(r.tracks()[0].width, 320) << c.name;
        EXPECT_EQ(r.tracks()[1].sample_rate, 44100u) << c.name;
    }
}

// Keeps only the first `budget` bytes of write I/O, as a power cut does.
class PowerCutSink final : public SeekableByteSink {
public:
    explicit PowerCutSink(uint64_t budget) : budget_(budget) {}
    bool write(std::span<const uint8_t> b) override {
        // The budget counts bytes written, not file size, so going back to patch an earlier field
        // uses it up too.
        size_t n = std::min<uint64_t>(b.size(), budget_);
        budget_ -= n;
        // With the budget spent n is 0, but pos_ still moves on, so a later write extends data
        // with zeros up to its position.
        if (pos_ + n > data.size()) data.resize(pos_ + n);
        std::copy(b.begin(), b.begin() + long(n), data.begin() + long(pos_));
        // The position advances by the full length and the call reports success, so the writer
        // carries on as if nothing were lost.
        pos_ += b.size();
        return true;
    }
    bool seek(uint64_t o) override { pos_ = o; return true; }
    uint64_t position() const override { return pos_; }
    std::vector<uint8_t> data;

private:
    uint64_t budget_, pos_ = 0;
};

TEST(Mp4Reader, RecordingCutOffIsReadToItsLastCompleteFragment) {
    const auto& s = sources();
    const size_t full = mux_av(s).size();
    // Steps of a 23rd of the file put cuts in the header, in fragment headers and in media data.
    for (size_t cut = 1000; cut < full; cut += full / 23) {
        PowerCutSink sink(cut);
        FragmentedMp4Writer w;
        ASSERT_EQ(w.open(sink, av_config(s)), Mp4Status::ok);
        feed_av(s, w);
        // Counts the moof boxes that fit whole in what was kept; top_level_boxes stops at the
        // first box that does not.
        int complete = 0;
        for (const auto& b : top_level_boxes(sink.data))
            if (std::string(b.type) == "moof") ++complete;
        MemorySource src(sink.data);
        Mp4Reader r;
        Mp4Status st = r.open(src);
        // A failed open is accepted only while no moof is complete. If open succeeds with none,
        // the video track must be empty.
        if (complete == 0 && st != Mp4Status::ok) continue;  // cut inside the header
        ASSERT_EQ(st, Mp4Status::ok) << cut;
        size_t v = track_of(r, Mp4TrackInfo::Kind::video);
        // Each fragment carries one second of video, so two complete ones mean 50 samples.
        EXPECT_EQ(r.tracks()[v].samples.size(), size_t(complete * kFps)) << cut;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < r.tracks()[v].samples.size(); ++i) {
            ASSERT_EQ(r.read_sample(v, i, bytes), Mp4Status::ok);
            ASSERT_EQ(bytes, s.video.units[i].data);
        }
    }
}

// Every variant must open with a clean result and read without fault.
void exercise(const std::vector<uint8_t>& file) {
    MemorySource src(file);
    Mp4Reader r;
    // Refusing the file is a good outcome here; only crashes, hangs and unreadable samples count
    // against the reader.
    if (r.open(src) != Mp4Status::ok) return;
    std::vector<uint8_t> bytes;
    for (size_t t = 0; t < r.tracks().size(); ++t) {
        // Once open() accepts a file, each sample it lists must be readable, so ranges outside the
        // file have to be caught during open().
        for (size_t i = 0; i < r.tracks()[t].samples.size(); ++i) ASSERT_EQ(r.read_sample(t, i, bytes), Mp4Status::ok);
        size_t idx;
        r.seek(t, 1.0, idx);
    }
    (void)r.duration_seconds();
}

TEST(Mp4Reader, MalformedFilesFailCleanly) {
    const auto& s = sources();
    ktest::ScratchDir dir("mp4_bad");
    auto plain = dir / "plain.mp4";
    ktest::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine -t 1 "
               "-c:v libx264 -preset ultrafast -c:a aac -movflags +faststart " + quote(plain.string()));
    // One fragmented and one plain seed, so both the moof and the moov sample table paths see
    // damage.
    const std::vector<std::vector<uint8_t>> seeds = {mux_av(s), ktest::read_file(plain)};
    // A fixed seed makes a failing variant come back on the next run.
    std::mt19937 rng(1234);
    for (const auto& seed : seeds) {
        ASSERT_GT(seed.size(), 1000u);
        // Starts with an empty file; the odd step moves the cut through different alignments
        // inside boxes.
        for (size_t cut = 0; cut < seed.size(); cut += 997) exercise({seed.begin(), seed.begin() + long(cut)});
        // Bit flips concentrated in the structure (the first kilobytes hold moov and a moof).
        for (int n = 0; n < 400; ++n) {
            auto bad = seed;
            for (int k = 0; k < 1 + n % 4; ++k) {
                // Odd n hits the first 4096 bytes, even n the whole file. Each variant gets one to
                // four flips.
                size_t at = rng() % std::min<size_t>(bad.size(), n % 2 ? 4096 : bad.size());
                bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            exercise(bad);
        }
        // Huge counts and sizes written into the boxes.
        for (int n = 0; n < 100; ++n) {
            auto bad = seed;
            // Subtracting 4 and rounding down to a multiple of 4 keeps at + 2 in range: with 4096
            // bytes the highest start is 4088. A big-endian 32-bit field there then reads at least
            // 0xffff0000.
            size_t at = (rng() % (std::min<size_t>(bad.size(), 4096) - 4)) & ~size_t{3};
            bad[at] = 0xff;
            bad[at + 1] = 0xff;
            bad[at + 2] = static_cast<uint8_t>(rng());
            exercise(bad);
        }
    }
    for (int n = 0; n < 50; ++n) {
        std::vector<uint8_t> junk(size_t(rng() % 5000));
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        exercise(junk);
    }
    // Found by fuzzing: extreme edit list and decode times overflowed the time sums.
    auto seed = seeds[0];
    std::string text(seed.begin(), seed.end());
    const size_t elst = text.find("elst");
    const size_t tfdt = text.find("tfdt");
    ASSERT_NE(elst, std::string::npos);
    ASSERT_NE(tfdt, std::string::npos);
    // Read as signed, these are the largest value, the smallest plus 1024, -256, and 2^56 - 1.
    for (uint64_t v : {0x7fffffffffffffffull, 0x8000000000000400ull, 0xffffffffffffff00ull, 0x00ffffffffffffffull}) {
        auto bad = seed;
        // Skips the type, version and flags, entry count and an 8-byte duration, which is the
        // version 1 layout, then writes v big-endian.
        for (int i = 0; i < 8; ++i) bad[elst + 4 + 4 + 4 + 8 + size_t(i)] = static_cast<uint8_t>(v >> (56 - 8 * i));  // media_time
        exercise(bad);
        bad = seed;
        for (int i = 0; i < 8; ++i) bad[tfdt + 4 + 4 + size_t(i)] = static_cast<uint8_t>(v >> (56 - 8 * i));  // baseMediaDecodeTime
        exercise(bad);
        // Here bad holds the changed decode time. On a 90000 Hz clock 2^56 - 1 ticks is about
        // 8.0e11 s, under the bound, while the largest signed value would be about 1.0e14 s.
        MemorySource src(bad);
        Mp4Reader r;
        if (r.open(src) == Mp4Status::ok) {
            EXPECT_LT(r.duration_seconds(), 1e12);
        }
    }
    MemorySource empty(std::span<const uint8_t>{});
    Mp4Reader r;
    EXPECT_EQ(r.open(empty), Mp4Status::malformed);
}

} // namespace
