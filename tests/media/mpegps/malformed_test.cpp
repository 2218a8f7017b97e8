/*
 * Feeds damaged program streams through the demuxer, the video decoder and the LPCM unpacker to
 * see that they come to an end and keep their limits. seed_file builds one good file, from which
 * the test derives truncated copies and copies with flipped bits; a last group is noise sprinkled
 * with start codes. demux_all runs each of them, ignoring most status values because errors are
 * expected there.
 */
#include "media/mpeg2v/decoder.h"
#include "media/mpegps/ps_demuxer.h"
#include "media/mpegps/ps_muxer.h"
#include "tests/media/mpegps/ps_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Count : kmedia::DecodedFrameSink {
    int frames = 0;
    bool on_frame(const kmedia::DecodedFrame&) override { return ++frames, true; }
};

// Demultiplexes and decodes everything; returns the packets read. The point is
// a clean finish with bounded work.
size_t demux_all(const std::vector<uint8_t>& bytes) {
    kmedia::MemoryByteSource src(bytes);
    kmedia::PsDemuxer demux(src);
    // Refusing the input at open() is a valid outcome and counts as zero packets.
    if (demux.open() != kmedia::PsDemuxStatus::ok) return 0;
    kmedia::Mpeg2VideoDecoder dec;
    Count sink;
    kmedia::PsDemuxPacket p;
    size_t packets = 0;
    while (demux.read_packet(p) == kmedia::PsDemuxStatus::ok) {
        ++packets;
        // The index is used on streams() just below.
        EXPECT_LT(p.stream, 64);
        // The length field of a packet has 16 bits, so a larger payload would mean that data was
        // joined wrongly.
        EXPECT_LE(p.data.size(), 65536u);
        const auto& s = demux.streams()[p.stream];
        if (s.kind == kmedia::PsElementaryKind::mpeg_video) dec.decode(p.data, p.pts, sink);
        if (s.kind == kmedia::PsElementaryKind::lpcm_audio) {
            std::vector<int16_t> pcm;
            kmedia::unpack_lpcm_16(s.lpcm, p.data, pcm);
        }
    }
    dec.flush(sink);
    // Seeking is tried after the end was reached, with a start time and duration that may
    // themselves come from damaged stamps.
    demux.seek(demux.start_time() + demux.duration() / 2);
    demux.read_packet(p);
    return packets;
}

std::vector<uint8_t> seed_file() {
    const auto pictures = pstest::encode_video(352, 288, 20, 25, 1);
    kmedia::MemoryByteSink sink;
    kmedia::PsMuxer mux(sink);
    const int v = mux.add_stream({kmedia::PsStreamKind::mpeg_video, 4'000'000, {}});
    kmedia::PsStreamConfig ac;
    ac.kind = kmedia::PsStreamKind::lpcm_audio;
    const int a = mux.add_stream(ac);
    mux.start();
    const auto pcm = pstest::make_tone(48000, 1920 * 20);
    for (size_t i = 0; i < pictures.size(); ++i) {
        // The encoder's list can be longer than the 20 pictures, and there is no tone for the
        // extra entries. A chunk is 1920 samples per channel, which is 3840 values or 3600 ticks,
        // one picture at 25 frames a second.
        if (i < 20) {
            std::vector<uint8_t> s;
            kmedia::pack_lpcm_16(ac.lpcm, {pcm.data() + 3840 * i, 3840}, s);
            mux.write(a, {s, int64_t(i) * 3600, -1});
        }
        mux.write(v, {pictures[i].data, pictures[i].pts, -1});
    }
    mux.finish();
    return sink.bytes();
}

TEST(MalformedProgramStream, CorpusFinishesCleanly) {
    const auto seed = seed_file();
    const size_t full = demux_all(seed);
    // This makes sure the seed really yields packets; otherwise the comparisons below would prove
    // little.
    ASSERT_GT(full, 20u);
    // The cuts spread over the whole file: at 29000 bytes the step is 1001, giving 29 lengths from
    // 1 to 28029.
    for (size_t cut = 1; cut < seed.size(); cut += seed.size() / 29 + 1) {
        std::vector<uint8_t> t(seed.begin(), seed.begin() + cut);
        // Removing the tail must not make additional packets appear.
        EXPECT_LE(demux_all(t), full);
    }
    std::mt19937 rng(21);
    for (int n = 0; n < 40; ++n) {
        auto d = seed;
        // Damage grows from one flipped bit in the first copy to 40 in the last.
        for (int i = 0; i < 1 + n; ++i) d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
        demux_all(d);
    }
    for (int n = 0; n < 10; ++n) {
        std::vector<uint8_t> d(40000);
        for (auto& b : d) b = uint8_t(rng());
        // Valid pack and PES start codes among the noise reach the packet parser.
        for (int i = 0; i < 200; ++i) {
            // The margin of 8 keeps the four bytes written at this position inside the buffer.
            const size_t at = rng() % (d.size() - 8);
            const uint8_t ids[] = {0xba, 0xbb, 0xbd, 0xbe, 0xc0, 0xe0, 0xb9};
            d[at] = 0, d[at + 1] = 0, d[at + 2] = 1, d[at + 3] = ids[rng() % std::size(ids)];
        }
        demux_all(d);
    }
}

} // namespace
