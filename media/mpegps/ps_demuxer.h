// MPEG program stream demultiplexer (MPEG-2 and MPEG-1 packs): finds the
// streams, yields PES payloads with their times, resynchronises on start codes
// after damage, reports the duration and seeks by presentation time.
#pragma once

#include "media/core/byte_source.h"
#include "media/mpegps/lpcm.h"

#include <cstdint>
#include <vector>

namespace kmedia {

enum class PsElementaryKind { mpeg_video, mpeg_audio, lpcm_audio, ac3_audio, other };

struct PsStreamInfo {
    uint8_t stream_id = 0;      // PES stream_id
    uint8_t sub_stream_id = 0;  // inside private stream 1, else 0
    PsElementaryKind kind = PsElementaryKind::other;
    LpcmFormat lpcm;            // lpcm_audio only
};

struct PsDemuxPacket {
    int stream = -1;            // index into streams()
    std::vector<uint8_t> data;  // elementary-stream bytes (LPCM: samples in DVD order)
    int64_t pts = -1;           // 90 kHz, -1 when the packet carries none
    int64_t dts = -1;
    uint64_t position = 0;      // file offset of the PES packet
};

enum class PsDemuxStatus { ok, end_of_stream, not_program_stream, read_failed };

class PsDemuxer {
public:
    explicit PsDemuxer(RandomAccessByteSource& source);

    // Scans the start for streams and the end for the last time stamp.
    PsDemuxStatus open();
    const std::vector<PsStreamInfo>& streams() const { return streams_; }
    // Next packet of any stream; streams first met later are added to streams().
    PsDemuxStatus read_packet(PsDemuxPacket& packet);
    // First and last time stamps seen (90 kHz), and their difference.
    int64_t start_time() const { return first_pts_; }
    int64_t duration() const { return last_pts_ > first_pts_ ? last_pts_ - first_pts_ : 0; }
    // Positions reading at the last pack whose first time stamp is not after
    // `pts` (90 kHz, same clock as start_time()). Decoders should be reset.
    PsDemuxStatus seek(int64_t pts);
    // Offset the next read_packet starts at; set_position goes back to an offset
    // read_packet gave out (PsDemuxPacket::position) or that open() started at.
    uint64_t position() const { return pos_; }
    void set_position(uint64_t pos) { pos_ = pos; }
    // Bytes skipped while resynchronising since open().
    uint64_t skipped_bytes() const { return skipped_; }

private:
    enum class Parse { packet, skipped, need_more, end, failed };
    Parse parse_next(PsDemuxPacket* packet, uint64_t& pos);
    bool fill(uint64_t pos, size_t need);
    int stream_index(uint8_t id, uint8_t sub, const uint8_t* payload, size_t size);
    int64_t first_pts_after(uint64_t pos, uint64_t limit, uint64_t* packet_pos);

    RandomAccessByteSource& source_;
    std::vector<PsStreamInfo> streams_;
    std::vector<uint8_t> window_;
    uint64_t window_pos_ = 0;
    uint64_t pos_ = 0;
    int64_t first_pts_ = 0, last_pts_ = 0;
    uint64_t skipped_ = 0;
    bool io_error_ = false;
};

} // namespace kmedia
