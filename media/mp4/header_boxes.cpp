/*
 * Builds the header boxes and the tfra index as bytes in a BoxWriter. Each helper pairs an open
 * with a close, inner boxes closed before outer ones, so the nesting of the calls is the nesting
 * in the file. write_moov walks the tracks twice: once for their trak boxes, which hold setup data
 * and empty sample tables, and once for the trex defaults inside mvex. Durations are not known
 * yet, so zeros are written and their positions go back to the caller in HeaderOffsets. The esds
 * payload is assembled apart, in plain byte vectors, because its descriptors code their sizes
 * differently from boxes.
 */
#include "media/mp4/header_boxes.h"

namespace kmedia {
namespace {

constexpr uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void write_matrix(BoxWriter& w) {
    for (uint32_t v : kUnityMatrix) w.u32(v);
}

void write_mvhd(BoxWriter& w, uint32_t next_track_id, HeaderOffsets& off) {
    size_t b = w.open_full("mvhd", 0, 0);
    w.u32(0);                // creation_time
    w.u32(0);                // modification_time
    w.u32(kMovieTimescale);  // timescale
    // Taken right before the zero it points at; a field added between the two would make the later
    // patch overwrite the wrong bytes.
    off.mvhd_duration = w.size();
    w.u32(0);                // duration, patched on finish
    w.u32(0x00010000);       // rate
    w.u16(0x0100);           // volume
    w.zeros(10);             // reserved
    write_matrix(w);
    w.zeros(24);             // pre_defined
    w.u32(next_track_id);    // next_track_ID
    w.close(b);
}

void write_tkhd(BoxWriter& w, const TrackHeaderParams& t, HeaderOffsets& off) {
    size_t b = w.open_full("tkhd", 0, 0x3);  // enabled, in movie
    w.u32(0);                // creation_time
    w.u32(0);                // modification_time
    w.u32(t.id);             // track_ID
    w.u32(0);                // reserved
    // Pushed once per track in the order of the tracks vector, so entry i belongs to track i.
    off.tkhd_duration.push_back(w.size());
    w.u32(0);                // duration, patched on finish
    w.zeros(8);              // reserved
    w.u16(0);                // layer
    w.u16(t.video ? 0 : 1);  // alternate_group
    w.u16(t.video ? 0 : 0x0100);  // volume
    w.u16(0);                // reserved
    write_matrix(w);
    // Widened to unsigned before the shift: a bare uint16_t would promote to int, and a width from
    // 32768 up would reach the sign bit. 1920 becomes 0x07800000.
    w.u32(uint32_t{t.width} << 16);   // width, 16.16
    w.u32(uint32_t{t.height} << 16);  // height, 16.16
    w.close(b);
}

void write_edts(BoxWriter& w, const TrackHeaderParams& t) {
    size_t edts = w.open("edts");
    // Version 1 makes both times 64 bits wide. write_moov calls this only for a positive
    // edit_media_time, so the cast below gets no negative value; -1 would mean an empty edit.
    size_t b = w.open_full("elst", 1, 0);
    w.u32(1);                             // entry_count
    w.u64(0);                             // segment_duration: the whole track
    w.u64(static_cast<uint64_t>(t.edit_media_time));  // media_time
    w.u16(1);                             // media_rate_integer
    w.u16(0);                             // media_rate_fraction
    w.close(b);
    w.close(edts);
}

void write_avc1(BoxWriter& w, const TrackHeaderParams& t) {
    size_t b = w.open("avc1");
    w.zeros(6);              // reserved
    w.u16(1);                // data_reference_index
    w.u16(0);                // pre_defined
    w.u16(0);                // reserved
    w.zeros(12);             // pre_defined
    w.u16(t.width);
    w.u16(t.height);
    w.u32(0x00480000);       // horizresolution, 72 dpi
    w.u32(0x00480000);       // vertresolution
    w.u32(0);                // reserved
    w.u16(1);                // frame_count
    w.zeros(32);             // compressorname
    w.u16(0x0018);           // depth
    w.u16(0xffff);           // pre_defined = -1
    // The fields above add up to 78 bytes, the fixed part of a video sample entry. Readers look
    // for child boxes from there, so one byte more or less would hide avcC.
    size_t c = w.open("avcC");
    w.bytes(t.decoder_config);
    w.close(c);
    w.close(b);
}

void write_mp4a(BoxWriter& w, const TrackHeaderParams& t) {
    size_t b = w.open("mp4a");
    w.zeros(6);              // reserved
    w.u16(1);                // data_reference_index
    w.zeros(8);              // reserved
    w.u16(t.channels);       // channelcount
    w.u16(16);               // samplesize
    w.u16(0);                // pre_defined
    w.u16(0);                // reserved
    // The whole part has 16 bits: 48000 fits as 0xbb800000, while 96000 would lose its top bit.
    // Such rates are stored as 0, and the decoder config has to supply the real one.
    w.u32(t.sample_rate <= 0xffff ? t.sample_rate << 16 : 0);  // samplerate, 16.16
    size_t e = w.open_full("esds", 0, 0);
    w.bytes(make_es_descriptor(t.decoder_config, t.avg_bitrate));
    w.close(e);
    w.close(b);
}

void write_empty_table(BoxWriter& w, const char* type) {
    // The table has to be present even with nothing in it, as the samples are described by the
    // fragments. stsz is written separately because it holds two fields after the flags, not one.
    size_t b = w.open_full(type, 0, 0);
    w.u32(0);                // entry_count
    w.close(b);
}

void write_stbl(BoxWriter& w, const TrackHeaderParams& t) {
    size_t stbl = w.open("stbl");
    size_t stsd = w.open_full("stsd", 0, 0);
    w.u32(1);                // entry_count
    if (t.video) write_avc1(w, t); else write_mp4a(w, t);
    w.close(stsd);
    write_empty_table(w, "stts");
    write_empty_table(w, "stsc");
    size_t stsz = w.open_full("stsz", 0, 0);
    w.u32(0);                // sample_size
    w.u32(0);                // sample_count
    w.close(stsz);
    write_empty_table(w, "stco");
    w.close(stbl);
}

void write_mdia(BoxWriter& w, const TrackHeaderParams& t) {
    size_t mdia = w.open("mdia");
    size_t mdhd = w.open_full("mdhd", 0, 0);
    w.u32(0);                // creation_time
    w.u32(0);                // modification_time
    w.u32(t.timescale);
    w.u32(0);                // duration: the samples are in the fragments
    // Three letters of five bits each, counted from 0x60: u = 21, n = 14, d = 4, so 21 << 10 | 14
    // << 5 | 4.
    w.u16(0x55c4);           // language "und"
    w.u16(0);                // pre_defined
    w.close(mdhd);
    size_t hdlr = w.open_full("hdlr", 0, 0);
    w.u32(0);                // pre_defined
    w.fourcc(t.video ? "vide" : "soun");
    w.zeros(12);             // reserved
    const char* name = t.video ? "VideoHandler" : "SoundHandler";
    for (const char* p = name; *p; ++p) w.u8(static_cast<uint8_t>(*p));
    w.u8(0);
    w.close(hdlr);
    size_t minf = w.open("minf");
    if (t.video) {
        size_t v = w.open_full("vmhd", 0, 1);
        w.u16(0);            // graphicsmode
        w.zeros(6);          // opcolor
        w.close(v);
    } else {
        size_t s = w.open_full("smhd", 0, 0);
        w.u16(0);            // balance
        w.u16(0);            // reserved
        w.close(s);
    }
    size_t dinf = w.open("dinf");
    size_t dref = w.open_full("dref", 0, 0);
    w.u32(1);                // entry_count
    // Flag 1 stands in for a location string, so the box closes with no payload.
    size_t url = w.open_full("url ", 0, 1);  // media in this file
    w.close(url);
    w.close(dref);
    w.close(dinf);
    write_stbl(w, t);
    w.close(minf);
    w.close(mdia);
}

// MPEG-4 descriptors carry their size in 7-bit groups; four bytes always suffice here.
void put_descriptor_header(std::vector<uint8_t>& out, uint8_t tag, size_t size) {
    // The top bit means that another size byte follows, so the first three bytes set it and the
    // last does not. A size of 300 gives 80 80 82 2c. The header is thus five bytes long whatever
    // the size, which the sums in make_es_descriptor count on.
    out.push_back(tag);
    out.push_back(static_cast<uint8_t>(0x80 | ((size >> 21) & 0x7f)));
    out.push_back(static_cast<uint8_t>(0x80 | ((size >> 14) & 0x7f)));
    out.push_back(static_cast<uint8_t>(0x80 | ((size >> 7) & 0x7f)));
    out.push_back(static_cast<uint8_t>(size & 0x7f));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

} // namespace

void write_ftyp(BoxWriter& w) {
    size_t b = w.open("ftyp");
    w.fourcc("iso5");        // major_brand
    w.u32(0x200);            // minor_version
    for (const char* brand : {"iso5", "iso6", "mp41", "avc1"}) w.fourcc(brand);
    w.close(b);
}

HeaderOffsets write_moov(BoxWriter& w, const std::vector<TrackHeaderParams>& tracks) {
    HeaderOffsets off;
    size_t moov = w.open("moov");
    // One more than the number of tracks, so two tracks give 3. It is a free ID as long as the
    // caller numbers the tracks from 1 without gaps.
    write_mvhd(w, static_cast<uint32_t>(tracks.size() + 1), off);
    for (const auto& t : tracks) {
        size_t trak = w.open("trak");
        write_tkhd(w, t, off);
        if (t.edit_media_time > 0) write_edts(w, t);
        write_mdia(w, t);
        w.close(trak);
    }
    // The presence of mvex is what announces fragments to a reader. mehd uses version 1 because
    // its duration is patched as a 64-bit value.
    size_t mvex = w.open("mvex");
    size_t mehd = w.open_full("mehd", 1, 0);
    off.mehd_duration = w.size();
    w.u64(0);                // fragment_duration, patched on finish
    w.close(mehd);
    for (const auto& t : tracks) {
        size_t trex = w.open_full("trex", 0, 0);
        w.u32(t.id);         // track_ID
        w.u32(1);            // default_sample_description_index
        // Zero defaults carry no information, so the fragments themselves have to state the
        // duration, size and flags of their samples.
        w.u32(0);            // default_sample_duration
        w.u32(0);            // default_sample_size
        w.u32(0);            // default_sample_flags
        w.close(trex);
    }
    w.close(mvex);
    w.close(moov);
    return off;
}

void write_tfra(BoxWriter& w, uint32_t track_id, const std::vector<TfraEntry>& entries) {
    size_t b = w.open_full("tfra", 1, 0);
    w.u32(track_id);
    w.u32(0);                // reserved, 1-byte traf/trun/sample numbers
    w.u32(static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        w.u64(e.time);
        w.u64(e.moof_offset);
        w.u8(e.traf_number); // traf_number
        // Numbers count from 1: each entry points at the first sample of the first trun in its
        // traf, so the caller should index only fragments where that sample is a sync sample.
        w.u8(1);             // trun_number
        w.u8(1);             // sample_number
    }
    w.close(b);
}

std::vector<uint8_t> make_es_descriptor(const std::vector<uint8_t>& asc, uint32_t avg_bitrate) {
    // Built from the inside out, since each header needs the finished size of what it encloses. A
    // 2-byte config makes dsi 7 bytes, dcd 5 + 20 = 25 and the whole descriptor 5 + 34 = 39.
    std::vector<uint8_t> dsi;
    put_descriptor_header(dsi, 0x05, asc.size());  // DecoderSpecificInfo
    dsi.insert(dsi.end(), asc.begin(), asc.end());

    std::vector<uint8_t> dcd;
    // 13 is the fixed part below: one byte each for object type and stream type, three for the
    // buffer size, four for each bitrate.
    put_descriptor_header(dcd, 0x04, 13 + dsi.size());  // DecoderConfigDescriptor
    dcd.push_back(0x40);     // objectTypeIndication: MPEG-4 audio
    dcd.push_back(0x15);     // streamType audio (5) << 2 | upStream 0 | reserved 1
    dcd.push_back(0);        // bufferSizeDB, 24 bits
    dcd.push_back(0x18);
    dcd.push_back(0);
    put_u32(dcd, avg_bitrate);  // maxBitrate
    put_u32(dcd, avg_bitrate);  // avgBitrate
    dcd.insert(dcd.end(), dsi.begin(), dsi.end());

    std::vector<uint8_t> es;
    // 3 covers ES_ID and flags; 6 is the SLConfigDescriptor at the end, a five-byte header and one
    // byte of payload.
    put_descriptor_header(es, 0x03, 3 + dcd.size() + 6);  // ES_Descriptor
    es.push_back(0);         // ES_ID
    es.push_back(0);
    es.push_back(0);         // flags
    es.insert(es.end(), dcd.begin(), dcd.end());
    put_descriptor_header(es, 0x06, 1);  // SLConfigDescriptor
    es.push_back(0x02);      // predefined: MP4
    return es;
}

} // namespace kmedia
