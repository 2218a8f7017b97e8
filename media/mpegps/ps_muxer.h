// MPEG-2 program stream multiplexer: elementary-stream packets in, 2048-byte
// packs out (pack header with SCR, a system header in the first pack, one PES
// packet per pack), interleaved by decoding time.
#pragma once

#include "media/core/byte_sink.h"
#include "media/mpegps/lpcm.h"
#include "media/mpegps/ps_syntax.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace kmedia {

enum class PsStreamKind { mpeg_video, mpeg_audio, lpcm_audio };

struct PsStreamConfig {
    PsStreamKind kind = PsStreamKind::mpeg_video;
    int bitrate = 0;        // peak bits/s of the stream; sizes the mux rate
    LpcmFormat lpcm;        // lpcm_audio only
};

enum class PsMuxStatus { ok, invalid_argument, too_many_streams, not_started, write_failed };

// One access unit or a run of them: video pictures, audio frames, or for LPCM
// the samples already in DVD byte order (see pack_lpcm_16/24). Times in 90 kHz
// units from the stream's start; dts < 0 means equal to pts.
struct PsPacket {
    std::span<const uint8_t> data;
    int64_t pts = 0;
    int64_t dts = -1;
};

class PsMuxer {
public:
    static constexpr size_t kPackSize = 2048;
    static constexpr int64_t kStartDelay = 45000;  // 0.5 s between SCR and first DTS

    explicit PsMuxer(SeekableByteSink& sink);

    // Streams are added before start(); the result is the stream's index or -1.
    int add_stream(const PsStreamConfig& config);
    PsMuxStatus start();
    // Not thread-safe: callers serialise packets of all streams.
    PsMuxStatus write(int stream, const PsPacket& packet);
    // A stream that sends nothing more stops holding back the others.
    PsMuxStatus end_stream(int stream);
    // Writes everything queued and the program end code.
    PsMuxStatus finish();

    uint32_t mux_rate() const { return mux_rate_; }  // units of 50 bytes/s
    uint64_t packs_written() const { return packs_; }

private:
    struct Unit {
        size_t offset;  // in the stream's queue
        int64_t pts, dts;
    };
    struct Stream {
        PsStreamConfig config;
        uint8_t stream_id = 0;     // PES stream_id
        uint8_t sub_stream_id = 0; // LPCM sub-stream inside private stream 1
        std::deque<uint8_t> queue;
        std::deque<Unit> units;    // access units starting in the queue
        size_t consumed = 0;       // queue bytes already sent (offset base)
        bool ended = false;
        int lpcm_frame = 0;
    };

    std::vector<ps::SystemStreamBound> system_bounds() const;
    size_t payload_capacity(const Stream& s, bool with_pts) const;
    bool ready(const Stream& s, bool flushing) const;
    PsMuxStatus pump(bool flushing);
    PsMuxStatus write_pack(Stream& s);

    SeekableByteSink& sink_;
    std::vector<Stream> streams_;
    std::vector<uint8_t> pack_;
    uint32_t mux_rate_ = 0;
    int64_t scr_ = 0;  // 27 MHz
    uint64_t packs_ = 0;
    bool started_ = false;
    bool failed_ = false;
};

} // namespace kmedia
