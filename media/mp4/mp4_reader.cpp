/*
 * Parses an MP4 file, plain or fragmented, into one flat sample list per track, then serves reads
 * and seeks from those lists. open() walks the top-level boxes: parse_moov sets up the tracks and
 * expands their sample tables, and parse_moof appends the samples of each fragment. tracks_,
 * edit_shift_ and next_dts_ run in parallel, one entry per accepted track, so they must grow
 * together. Stored times have the edit list shift taken off, while next_dts_ stays in unshifted
 * media time. Only a pointer to the source is kept, so the source has to outlive the reader's use
 * of it.
 */
#include "media/mp4/mp4_reader.h"

#include "media/mp4/box_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kmedia {
namespace {

// Boxes are read into memory whole, so their claimed size is capped before a buffer is allocated
// for it.
constexpr uint64_t kMaxMoovBytes = 256u << 20;
constexpr uint64_t kMaxMoofBytes = 64u << 20;
constexpr size_t kMaxSamplesPerTrack = 50'000'000;
// Times beyond this are taken as damage: it keeps every sum of times inside int64.
constexpr int64_t kMaxTime = int64_t{1} << 56;

// Samples a track of a file this size can hold: every sample takes a byte, give or take.
size_t sample_limit(uint64_t file_size) { return static_cast<size_t>(std::min<uint64_t>(kMaxSamplesPerTrack, file_size + 1024)); }

struct TopHeader {
    uint32_t type = 0;
    uint64_t size = 0;
    size_t header = 0;
};

bool read_top_header(RandomAccessByteSource& src, uint64_t pos, uint64_t file_size, TopHeader& h) {
    // The caller guarantees at least 8 bytes from pos on. Up to 16 are fetched, so that a 64-bit
    // size needs no second read.
    uint8_t b[16];
    int64_t n = src.read_at(pos, std::span<uint8_t>(b, std::min<uint64_t>(16, file_size - pos)));
    if (n < 8) return false;
    BoxCursor c(std::span<const uint8_t>(b, static_cast<size_t>(n)));
    h.size = c.u32();
    h.type = c.u32();
    h.header = 8;
    // Size 1 means the real size follows in 64 bits; size 0 means the box runs to the end of the
    // file.
    if (h.size == 1) {
        h.size = c.u64();
        h.header = 16;
        if (c.failed()) return false;
    } else if (h.size == 0) {
        h.size = file_size - pos;
    }
    // A size smaller than its own header is refused. Accepted boxes are therefore at least 8 bytes
    // long, and the loop in open() always moves forward.
    return h.size >= h.header;
}

bool read_exact(RandomAccessByteSource& src, uint64_t pos, std::vector<uint8_t>& out, uint64_t n) {
    out.resize(static_cast<size_t>(n));
    // A short read counts as a failure, even though out already has its full size by then.
    return src.read_at(pos, out) == static_cast<int64_t>(n);
}

// Skips version/flags of a full box and returns them.
std::pair<uint8_t, uint32_t> full_header(BoxCursor& c) {
    uint8_t v = c.u8();
    return {v, c.u24()};
}

// Reads an MPEG-4 descriptor header: tag and length (7 bits a byte, up to four bytes).
bool descriptor(BoxCursor& c, uint8_t& tag, size_t& len) {
    tag = c.u8();
    len = 0;
    // The top bit of a byte says that another follows. 80 80 82 2c gives 2 << 7 | 44 = 300. Four
    // bytes limit the length to 28 bits.
    for (int i = 0; i < 4; ++i) {
        uint8_t b = c.u8();
        len = (len << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    return !c.failed() && len <= c.remaining();
}

// Steps down through three nested descriptors, 0x03, 0x04 and 0x05, and returns the payload of the
// innermost. An empty result means no usable config, and parse_sample_entry then turns the track
// down.
std::vector<uint8_t> audio_config_from_esds(std::span<const uint8_t> esds) {
    BoxCursor c(esds);
    full_header(c);
    uint8_t tag;
    size_t len;
    if (!descriptor(c, tag, len) || tag != 0x03) return {};
    c.u16();                                 // ES_ID
    uint8_t flags = c.u8();
    // These optional fields lie between the flags and the next descriptor, so each one present has
    // to be consumed or the tag check below reads the wrong byte.
    if (flags & 0x80) c.u16();               // dependsOn_ES_ID
    if (flags & 0x40) c.skip(c.u8());        // URL
    if (flags & 0x20) c.u16();               // OCR_ES_Id
    if (!descriptor(c, tag, len) || tag != 0x04) return {};
    uint8_t object_type = c.u8();
    if (object_type != 0x40 && object_type != 0x66 && object_type != 0x67 && object_type != 0x68) return {};
    // 1 + 3 + 4 + 4 bytes, the rest of the fixed part after the object type.
    c.skip(12);                              // streamType, bufferSizeDB, maxBitrate, avgBitrate
    if (!descriptor(c, tag, len) || tag != 0x05) return {};
    auto asc = c.bytes(len);
    return std::vector<uint8_t>(asc.begin(), asc.end());
}

bool parse_avcc(std::span<const uint8_t> body, Mp4TrackInfo& t) {
    BoxCursor c(body);
    if (c.u8() != 1) return false;           // configurationVersion
    c.skip(3);                               // profile, compatibility, level
    // The low two bits hold the length minus one, so the result is 1 to 4 bytes; a stored 3 means
    // 4-byte NAL lengths.
    t.nal_length_size = (c.u8() & 3) + 1;
    int nsps = c.u8() & 0x1f;
    for (int i = 0; i < nsps; ++i) {
        // The loops run at most 31 and 255 times, so a truncated body is not caught inside them
        // but by the failed() test at the end. On false, t may hold partial parameter sets and
        // must be discarded.
        auto s = c.bytes(c.u16());
        t.sps.emplace_back(s.begin(), s.end());
    }
    int npps = c.u8();
    for (int i = 0; i < npps; ++i) {
        auto s = c.bytes(c.u16());
        t.pps.emplace_back(s.begin(), s.end());
    }
    t.avc_config.assign(body.begin(), body.end());
    return !c.failed() && !t.sps.empty() && !t.pps.empty();
}

// The sample entry: avc1/avc3 with avcC, or mp4a with esds. False for other codecs.
bool parse_sample_entry(const Box& entry, Mp4TrackInfo& t) {
    BoxCursor c(entry.body);
    if (entry.is("avc1") || entry.is("avc3")) {
        c.skip(24);
        t.width = c.u16();
        t.height = c.u16();
        c.skip(50);
        if (c.failed()) return false;
        // The reads above took 24 + 2 + 2 + 50 = 78 bytes and did not fail, so the subspan stays
        // within the body.
        auto avcc = find_child(entry.body.subspan(78), fourcc("avcC"));
        return avcc && parse_avcc(avcc->body, t);
    }
    if (entry.is("mp4a")) {
        c.skip(8);
        uint16_t version = c.u16();
        c.skip(6);
        t.channels = c.u16();
        c.skip(6);
        // Keeps the whole part of a 16.16 value. It can be 0 for rates above 65535, so the audio
        // config is the better source for those.
        t.sample_rate = c.u32() >> 16;
        // QuickTime sound versions 1 and 2 put extra fields before the child boxes. The children
        // start at byte 28, 44 or 64 for versions 0, 1 and 2.
        size_t children = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
        if (c.failed() || entry.body.size() < children) return false;
        auto esds = find_child(entry.body.subspan(children), fourcc("esds"));
        if (!esds) {
            // QuickTime files keep it inside a 'wave' box.
            if (auto wave = find_child(entry.body.subspan(children), fourcc("wave"))) esds = find_child(wave->body, fourcc("esds"));
        }
        if (!esds) return false;
        t.audio_specific_config = audio_config_from_esds(esds->body);
        return t.audio_specific_config.size() >= 2;
    }
    return false;
}

struct SampleTables {
    std::span<const uint8_t> stts, ctts, stss, stsz, stz2, stsc, stco, co64;
};

// Turns the run-length coded tables into one entry per sample. The size table fixes the number of
// samples; the others are clipped to it, so their counts cannot write past the end of out. Sizes
// come first because the chunk step adds them up to find offsets.
Mp4Status expand_samples(const SampleTables& st, uint64_t file_size, std::vector<Mp4SampleInfo>& out) {
    // Sizes.
    std::vector<uint32_t> sizes;
    if (!st.stsz.empty()) {
        BoxCursor c(st.stsz);
        full_header(c);
        uint32_t fixed = c.u32(), count = c.u32();
        if (c.failed()) return Mp4Status::malformed;
        if (fixed) {
            // With one shared size the table takes no bytes per sample, so the count is checked
            // against the file instead: 4-byte samples in a 1000-byte file allow 250 at most.
            if (count > file_size / fixed || count > sample_limit(file_size)) return Mp4Status::malformed;
            sizes.assign(count, fixed);
        } else {
            // Here each sample takes four bytes of the table, so the bytes left bound the count
            // before the vector is sized.
            if (count > c.remaining() / 4) return Mp4Status::malformed;
            sizes.resize(count);
            for (auto& s : sizes) s = c.u32();
        }
    } else if (!st.stz2.empty()) {
        BoxCursor c(st.stz2);
        full_header(c);
        c.u24();
        uint8_t field = c.u8();
        uint32_t count = c.u32();
        if (field != 4 && field != 8 && field != 16) return Mp4Status::malformed;
        if (uint64_t{count} * field / 8 > c.remaining()) return Mp4Status::malformed;
        sizes.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            if (field == 16) sizes[i] = c.u16();
            else if (field == 8) sizes[i] = c.u8();
            else {
                uint8_t b = (i & 1) ? 0 : c.u8();
                sizes[i] = (i & 1) ? sizes[i - 1] & 0xf : b >> 4;
                if (!(i & 1) && i + 1 < count) sizes[i + 1] = b & 0xf;
            }
        }
    } else {
        return sizes.empty() ? Mp4Status::ok : Mp4Status::malformed;
    }
    const size_t n = sizes.size();
    out.assign(n, Mp4SampleInfo{});
    for (size_t i = 0; i < n; ++i) out[i].size = sizes[i];

    // Decode times.
    {
        BoxCursor c(st.stts);
        full_header(c);
        uint32_t entries = c.u32();
        size_t i = 0;
        int64_t t = 0;
        // Each entry is a run of samples with the same duration. Runs (2, 1000) and (1, 500) give
        // decode times 0, 1000 and 2000, and leave t at 2500.
        for (uint32_t e = 0; e < entries && i < n && !c.failed(); ++e) {
            uint32_t count = c.u32(), delta = c.u32();
            for (uint32_t k = 0; k < count && i < n; ++k, ++i) {
                out[i].dts = t;
                out[i].duration = delta;
                t += delta;
            }
        }
        for (; i < n; ++i) out[i].dts = t;  // a short table: the rest gets no duration
    }
    // Composition offsets.
    for (auto& s : out) s.pts = s.dts;
    if (!st.ctts.empty()) {
        BoxCursor c(st.ctts);
        auto [version, flags] = full_header(c);
        (void)flags;
        uint32_t entries = c.u32();
        size_t i = 0;
        for (uint32_t e = 0; e < entries && i < n && !c.failed(); ++e) {
            uint32_t count = c.u32();
            // Version 1 offsets are signed and may put pts before dts; version 0 offsets are
            // unsigned.
            int64_t off = version == 1 ? int64_t{static_cast<int32_t>(c.u32())} : int64_t{c.u32()};
            for (uint32_t k = 0; k < count && i < n; ++k, ++i) out[i].pts = out[i].dts + off;
        }
    }
    // Sync samples: all, unless stss lists them.
    if (st.stss.empty()) {
        for (auto& s : out) s.sync = true;
    } else {
        BoxCursor c(st.stss);
        full_header(c);
        uint32_t entries = c.u32();
        for (uint32_t e = 0; e < entries && !c.failed(); ++e) {
            uint32_t number = c.u32();
            // Sample numbers count from 1; numbers outside the track are ignored.
            if (number >= 1 && number <= n) out[number - 1].sync = true;
        }
    }
    // Chunk offsets and the samples in each chunk.
    std::vector<uint64_t> chunks;
    {
        // co64 is used only when there is no stco; the two differ just in the width of their
        // offsets.
        const bool wide = st.stco.empty();
        BoxCursor c(wide ? st.co64 : st.stco);
        full_header(c);
        uint32_t count = c.u32();
        if (count > c.remaining() / (wide ? 8 : 4)) return Mp4Status::malformed;
        chunks.resize(count);
        for (auto& o : chunks) o = wide ? c.u64() : c.u32();
    }
    BoxCursor c(st.stsc);
    full_header(c);
    uint32_t entries = c.u32();
    if (entries > c.remaining() / 12) return Mp4Status::malformed;
    struct Run {
        uint32_t first, per_chunk;
    };
    std::vector<Run> runs(entries);
    for (auto& r : runs) {
        r.first = c.u32();
        r.per_chunk = c.u32();
        c.u32();                             // sample_description_index
    }
    size_t i = 0;
    for (size_t r = 0; r < runs.size() && i < n; ++r) {
        // A run covers the chunks from its first, counted from 1, up to the first of the next run;
        // the last run goes on to the final chunk. With 4 chunks, runs (1, 3) and (3, 2) put 3, 3,
        // 2 and 2 samples in them.
        uint64_t first = runs[r].first, last = r + 1 < runs.size() ? runs[r + 1].first : chunks.size() + 1;
        if (first < 1 || last < first) return Mp4Status::malformed;
        for (uint64_t ch = first; ch < last && ch <= chunks.size() && i < n; ++ch) {
            uint64_t off = chunks[ch - 1];
            // Samples lie back to back in a chunk, so each offset is the chunk offset plus the
            // sizes before it.
            for (uint32_t k = 0; k < runs[r].per_chunk && i < n; ++k, ++i) {
                out[i].offset = off;
                off += out[i].size;
            }
        }
    }
    out.resize(i);  // samples with no chunk are not in the file
    return Mp4Status::ok;
}

} // namespace

// The tracks must be known before a moof can be parsed, so the offsets of fragments found ahead of
// moov are kept and handled once moov is read. Box types other than moov and moof are stepped over
// by size. An incomplete box ends the scan, but what was collected until then stays usable.
Mp4Status Mp4Reader::open(RandomAccessByteSource& source) {
    source_ = &source;
    tracks_.clear();
    edit_shift_.clear();
    next_dts_.clear();
    trex_.clear();
    fragmented_ = false;
    const uint64_t file_size = source.size();
    bool have_moov = false;
    std::vector<uint64_t> early_moofs;
    std::vector<uint8_t> buf;
    uint64_t pos = 0;
    while (file_size - pos >= 8) {
        TopHeader h;
        if (!read_top_header(source, pos, file_size, h)) break;
        // pos never passes file_size, because it only advances over whole boxes; the unsigned
        // subtraction therefore cannot wrap.
        const bool whole = h.size <= file_size - pos;
        if (h.type == fourcc("moov")) {
            if (!whole) break;
            if (have_moov) return Mp4Status::malformed;
            if (h.size > kMaxMoovBytes) return Mp4Status::unsupported;
            if (!read_exact(source, pos + h.header, buf, h.size - h.header)) return Mp4Status::io_error;
            // buf holds the payload without the box header, while parse_moof also gets the
            // position of the box itself, since data offsets can be relative to it.
            if (Mp4Status st = parse_moov(buf); st != Mp4Status::ok) return st;
            have_moov = true;
            for (uint64_t at : early_moofs) {
                TopHeader m;
                read_top_header(source, at, file_size, m);
                if (!read_exact(source, at + m.header, buf, m.size - m.header)) return Mp4Status::io_error;
                parse_moof(buf, at);
            }
        } else if (h.type == fourcc("moof")) {
            if (!whole || h.size > kMaxMoofBytes) break;  // a cut-off fragment ends the file
            if (!have_moov) {
                early_moofs.push_back(pos);
            } else {
                if (!read_exact(source, pos + h.header, buf, h.size - h.header)) return Mp4Status::io_error;
                if (parse_moof(buf, pos) != Mp4Status::ok) break;
            }
        }
        if (!whole) break;
        pos += h.size;
    }
    if (!have_moov) return Mp4Status::malformed;
    if (tracks_.empty()) return Mp4Status::unsupported;
    for (auto& t : tracks_) {
        // Samples the file does not (or no longer) hold are dropped from the end.
        size_t keep = 0;
        // Written as a subtraction so that a damaged offset near the 64-bit limit cannot overflow
        // a sum. Counting stops at the first sample that does not fit, and everything after it
        // goes too.
        while (keep < t.samples.size() && t.samples[keep].offset <= file_size &&
               t.samples[keep].size <= file_size - t.samples[keep].offset)
            ++keep;
        t.samples.resize(keep);
        int64_t end = 0;
        // The largest end is searched because, with reordered frames, the last sample in decode
        // order need not be the last one shown.
        for (const auto& s : t.samples) end = std::max(end, s.pts + s.duration);
        // A first sample before zero adds its lead: pts -1024 and an end of 48000 give 49024.
        t.duration = t.samples.empty() ? 0 : end - std::min<int64_t>(0, t.samples.front().pts);
    }
    return Mp4Status::ok;
}

Mp4Status Mp4Reader::parse_moov(std::span<const uint8_t> moov) {
    BoxIterator it(moov);
    while (auto b = it.next()) {
        if (b->is("mvhd")) {
            BoxCursor c(b->body);
            auto [version, flags] = full_header(c);
            (void)flags;
            // Skips the creation and modification times, 8 bytes each in version 1 and 4 in
            // version 0. The tkhd and mdhd parsers do the same.
            c.skip(version == 1 ? 16 : 8);
            movie_timescale_ = c.u32();
            movie_duration_ = version == 1 ? c.u64() : c.u32();
        } else if (b->is("trak")) {
            // An unsupported track is left out and the remaining ones are still read; a malformed
            // one fails the whole file.
            if (Mp4Status st = parse_trak(b->body); st != Mp4Status::ok && st != Mp4Status::unsupported) return st;
        } else if (b->is("mvex")) {
            fragmented_ = true;
            BoxIterator mv(b->body);
            while (auto t = mv.next()) {
                if (!t->is("trex")) continue;
                BoxCursor c(t->body);
                full_header(c);
                // Braces evaluate the reads from left to right, which matches the order in the
                // box; parentheses would not promise that.
                Trex x{c.u32(), c.u32(), c.u32(), c.u32(), c.u32()};
                if (!c.failed()) trex_.push_back(x);
            }
        }
    }
    return it.malformed() ? Mp4Status::malformed : Mp4Status::ok;
}

// Adds to tracks_ and its two parallel vectors only at the very end, so a track that is turned
// down leaves nothing behind.
Mp4Status Mp4Reader::parse_trak(std::span<const uint8_t> trak) {
    Mp4TrackInfo t;
    auto tkhd = find_child(trak, fourcc("tkhd"));
    auto mdia = find_child(trak, fourcc("mdia"));
    if (!tkhd || !mdia) return Mp4Status::malformed;
    {
        BoxCursor c(tkhd->body);
        auto [version, flags] = full_header(c);
        (void)flags;
        c.skip(version == 1 ? 16 : 8);
        t.id = c.u32();
        if (c.failed()) return Mp4Status::malformed;
    }
    auto mdhd = find_child(mdia->body, fourcc("mdhd"));
    auto hdlr = find_child(mdia->body, fourcc("hdlr"));
    auto minf = find_child(mdia->body, fourcc("minf"));
    if (!mdhd || !hdlr || !minf) return Mp4Status::malformed;
    {
        BoxCursor c(mdhd->body);
        auto [version, flags] = full_header(c);
        (void)flags;
        c.skip(version == 1 ? 16 : 8);
        t.timescale = c.u32();
        if (c.failed() || t.timescale == 0) return Mp4Status::malformed;
    }
    uint32_t handler;
    {
        BoxCursor c(hdlr->body);
        full_header(c);
        c.u32();
        handler = c.u32();
    }
    if (handler == fourcc("vide")) t.kind = Mp4TrackInfo::Kind::video;
    else if (handler == fourcc("soun")) t.kind = Mp4TrackInfo::Kind::audio;
    else return Mp4Status::unsupported;
    auto stbl = find_child(minf->body, fourcc("stbl"));
    if (!stbl) return Mp4Status::malformed;
    auto stsd = find_child(stbl->body, fourcc("stsd"));
    if (!stsd || stsd->body.size() < 8) return Mp4Status::malformed;
    // Skips version, flags and entry count. Only the first sample entry is used, whatever the
    // count says.
    BoxIterator entries(stsd->body.subspan(8));
    auto entry = entries.next();
    if (!entry) return Mp4Status::malformed;
    if (!parse_sample_entry(*entry, t)) return Mp4Status::unsupported;
    // The handler type and the codec come from different boxes and must agree, or a sound track
    // with an avc1 entry would pass as audio.
    if ((t.kind == Mp4TrackInfo::Kind::video) != (entry->is("avc1") || entry->is("avc3"))) return Mp4Status::unsupported;

    SampleTables st;
    BoxIterator it(stbl->body);
    while (auto b = it.next()) {
        if (b->is("stts")) st.stts = b->body;
        else if (b->is("ctts")) st.ctts = b->body;
        else if (b->is("stss")) st.stss = b->body;
        else if (b->is("stsz")) st.stsz = b->body;
        else if (b->is("stz2")) st.stz2 = b->body;
        else if (b->is("stsc")) st.stsc = b->body;
        else if (b->is("stco")) st.stco = b->body;
        else if (b->is("co64")) st.co64 = b->body;
    }
    if (Mp4Status s = expand_samples(st, source_->size(), t.samples); s != Mp4Status::ok) return s;

    // Edit list: the media time shown at presentation zero, after any empty edit.
    int64_t shift = 0;
    if (auto edts = find_child(trak, fourcc("edts"))) {
        if (auto elst = find_child(edts->body, fourcc("elst"))) {
            BoxCursor c(elst->body);
            auto [version, flags] = full_header(c);
            (void)flags;
            uint32_t count = c.u32();
            int64_t empty = 0;
            for (uint32_t i = 0; i < count && !c.failed(); ++i) {
                uint64_t dur = version == 1 ? c.u64() : c.u32();
                int64_t media = version == 1 ? static_cast<int64_t>(c.u64()) : int64_t{static_cast<int32_t>(c.u32())};
                c.u32();                     // media_rate
                if (media < -1 || media > kMaxTime || dur > uint64_t{kMaxTime} / 4096) break;  // damaged: no edit
                // An empty edit delays the start. Its length is in movie ticks: 500 at timescale
                // 1000 is 24000 ticks of a 48000 Hz track.
                if (media == -1) {
                    if (movie_timescale_)
                        empty = std::min(kMaxTime, empty + static_cast<int64_t>(
                                                               static_cast<double>(dur) * t.timescale / movie_timescale_));
                    continue;
                }
                // Media time 3000 without a delay gives shift 3000, so the sample with pts 3000
                // lands on 0. Media time 0 after a delay of 24000 gives -24000 and moves the
                // samples later. Only the first non-empty edit is applied.
                shift = media - empty;
                break;
            }
        }
    }
    for (auto& s : t.samples) {
        s.dts -= shift;
        s.pts -= shift;
    }
    // The shift is added back, because fragment decode times are in media time. It has to be
    // worked out before t is moved away below.
    int64_t next = t.samples.empty() ? 0 : t.samples.back().dts + t.samples.back().duration + shift;
    tracks_.push_back(std::move(t));
    edit_shift_.push_back(shift);
    next_dts_.push_back(next);
    return Mp4Status::ok;
}

// Appends the samples of one fragment to the tracks it names. Each value is taken from the most
// specific place that has it: the trun entry, then tfhd, then trex.
Mp4Status Mp4Reader::parse_moof(std::span<const uint8_t> moof, uint64_t moof_offset) {
    BoxIterator it(moof);
    uint64_t previous_end = moof_offset;
    std::vector<std::pair<size_t, size_t>> added;  // (track, samples before) to undo on error
    auto fail = [&] {
        for (auto [ti, before] : added) tracks_[ti].samples.resize(before);
        return Mp4Status::malformed;
    };
    while (auto traf = it.next()) {
        if (!traf->is("traf")) continue;
        auto tfhd = find_child(traf->body, fourcc("tfhd"));
        if (!tfhd) return fail();
        BoxCursor h(tfhd->body);
        auto [hv, hflags] = full_header(h);
        (void)hv;
        uint32_t id = h.u32();
        size_t ti = 0;
        while (ti < tracks_.size() && tracks_[ti].id != id) ++ti;
        if (ti == tracks_.size()) continue;  // a track we do not read
        Trex d{id, 1, 0, 0, 0};
        for (const auto& x : trex_)
            if (x.track_id == id) d = x;
        // Without an explicit base, the first traf counts from the start of the moof and later
        // ones from the end of the previous traf's data.
        uint64_t base = (hflags & 0x020000) ? moof_offset : previous_end;
        if (hflags & 0x000001) base = h.u64();
        // The optional fields are stored in the order of their flag bits, so this unused one still
        // has to be read to reach the next.
        if (hflags & 0x000002) h.u32();
        if (hflags & 0x000008) d.duration = h.u32();
        if (hflags & 0x000010) d.size = h.u32();
        if (hflags & 0x000020) d.flags = h.u32();
        if (h.failed()) return fail();

        Mp4TrackInfo& t = tracks_[ti];
        // Used when there is no tfdt: the fragment then continues where the last samples of the
        // track ended.
        int64_t dts = next_dts_[ti];
        if (auto tfdt = find_child(traf->body, fourcc("tfdt"))) {
            BoxCursor c(tfdt->body);
            auto [v, f] = full_header(c);
            (void)f;
            uint64_t base_time = v == 1 ? c.u64() : c.u32();
            if (c.failed() || base_time > uint64_t{kMaxTime}) return fail();
            dts = static_cast<int64_t>(base_time);
        }
        added.emplace_back(ti, t.samples.size());
        uint64_t data = base;
        BoxIterator runs(traf->body);
        while (auto trun = runs.next()) {
            if (!trun->is("trun")) continue;
            BoxCursor c(trun->body);
            auto [version, flags] = full_header(c);
            uint32_t count = c.u32();
            // The offset is signed. Sign extension and wrapping 64-bit addition make a negative
            // one work: base 1000 with -8 gives 992. Without this field the run follows straight
            // after the previous one.
            if (flags & 0x000001) data = base + static_cast<uint64_t>(int64_t{static_cast<int32_t>(c.u32())});
            uint32_t first_flags = (flags & 0x000004) ? c.u32() : d.flags;
            // Bytes per sample entry, four for each of the duration, size, flags and composition
            // offset fields present. Flags 0x000701 give 12, so 120 remaining bytes allow 10
            // samples. With no such fields nothing in the box bounds the count, hence the fixed
            // limit.
            const size_t per = 4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
            if (c.failed() || (per ? count > c.remaining() / per : count > 1'000'000)) return fail();
            if (t.samples.size() + count > sample_limit(source_->size())) return fail();
            for (uint32_t i = 0; i < count; ++i) {
                Mp4SampleInfo s;
                s.duration = (flags & 0x000100) ? c.u32() : d.duration;
                s.size = (flags & 0x000200) ? c.u32() : d.size;
                // The special first-sample flags count only for sample 0, and only if the entries
                // carry no flags of their own. That way one sync sample can lead a run of
                // dependent ones.
                uint32_t sflags = (flags & 0x000400) ? c.u32() : (i == 0 ? first_flags : d.flags);
                int64_t cto = 0;
                if (flags & 0x000800) {
                    uint32_t raw = c.u32();
                    cto = version == 0 ? int64_t{raw} : int64_t{static_cast<int32_t>(raw)};
                }
                s.offset = data;
                // Only the stored time is shifted; the running dts stays in media time for
                // next_dts_.
                s.dts = dts - edit_shift_[ti];
                s.pts = s.dts + cto;
                // Bit 0x00010000 marks a sample that is not a sync sample, so the test is
                // inverted. Audio samples count as sync whatever their flags say.
                s.sync = t.kind == Mp4TrackInfo::Kind::audio || !(sflags & 0x00010000);
                data += s.size;
                dts += s.duration;
                if (dts > kMaxTime) return fail();
                t.samples.push_back(s);
            }
        }
        next_dts_[ti] = dts;
        previous_end = data;
    }
    if (it.malformed()) return fail();
    fragmented_ = true;
    return Mp4Status::ok;
}

double Mp4Reader::duration_seconds() const {
    double d = 0;
    // The longest track decides. If all tracks come out as zero, the duration from the movie
    // header is used.
    for (const auto& t : tracks_) d = std::max(d, double(t.duration) / t.timescale);
    if (d == 0 && movie_timescale_) d = double(movie_duration_) / movie_timescale_;
    return d;
}

Mp4Status Mp4Reader::read_sample(size_t track, size_t index, std::vector<uint8_t>& out) const {
    if (!source_ || track >= tracks_.size() || index >= tracks_[track].samples.size()) return Mp4Status::invalid_argument;
    const auto& s = tracks_[track].samples[index];
    // out is resized before the read, so after an io_error its contents must not be used.
    out.resize(s.size);
    return source_->read_at(s.offset, out) == static_cast<int64_t>(s.size) ? Mp4Status::ok : Mp4Status::io_error;
}

// Finds the last sync sample shown at or before the given time, so that decoding can start there.
// A time before the first sync sample gives that first one, and a track without sync samples gives
// index 0.
Mp4Status Mp4Reader::seek(size_t track, double seconds, size_t& index) const {
    if (track >= tracks_.size()) return Mp4Status::invalid_argument;
    const auto& t = tracks_[track];
    if (t.samples.empty()) return Mp4Status::end_of_stream;
    const double ticks = seconds * t.timescale;
    size_t best = t.samples.size();
    for (size_t i = 0; i < t.samples.size(); ++i) {
        if (!t.samples[i].sync) continue;
        if (best == t.samples.size()) best = i;  // the first sync sample at least
        if (double(t.samples[i].pts) <= ticks) best = i;
        else if (double(t.samples[i].dts) > ticks) break;
    }
    if (best == t.samples.size()) best = 0;
    index = best;
    return Mp4Status::ok;
}

} // namespace kmedia
