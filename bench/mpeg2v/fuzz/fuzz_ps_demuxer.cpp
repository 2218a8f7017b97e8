// libFuzzer target: arbitrary bytes as a program stream, demultiplexed to the
// end, then a seek, with LPCM payloads unpacked. Never run in CI.
#include "media/mpegps/ps_demuxer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmedia::MemoryByteSource src(std::vector<uint8_t>(data, data + size));
    kmedia::PsDemuxer demux(src);
    if (demux.open() != kmedia::PsDemuxStatus::ok) return 0;
    kmedia::PsDemuxPacket p;
    std::vector<int16_t> pcm;
    while (demux.read_packet(p) == kmedia::PsDemuxStatus::ok) {
        const auto& s = demux.streams()[p.stream];
        if (s.kind == kmedia::PsElementaryKind::lpcm_audio) kmedia::unpack_lpcm_16(s.lpcm, p.data, pcm);
        pcm.clear();
    }
    demux.seek(demux.start_time() + demux.duration() / 2);
    demux.read_packet(p);
    return 0;
}
