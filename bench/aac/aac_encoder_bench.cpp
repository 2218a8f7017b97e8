// AAC encoder speed: seconds of audio coded per CPU second, ours beside ffmpeg's
// aac encoder on the same input, same bitrate, same run.
#include "media/aac/encoder.h"
#include "tests/media/aac/signals.h"
#include "tests/media/support/oracle.h"

#include <cstdio>
#include <ctime>
#include <string>

// Codes the same PCM with our encoder and with ffmpeg, and prints how many seconds of audio each
// gets through per CPU second.
int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 30.0;
    const uint32_t rate = 48000, bitrate = 192000;
    auto pcm = aactest::to_s16_bytes(aactest::make_speech_like(rate, seconds));

    kmedia::aac::AacEncoder enc;
    if (enc.open({rate, 2, bitrate, kmedia::aac::PcmFormat::s16}) != kmedia::aac::AacStatus::ok) return 1;
    std::vector<kmedia::aac::AacPacket> packets;
    // std::clock counts the CPU time of the process, which is what ffmpeg's utime can be set
    // beside; a wall clock would also count waiting.
    std::clock_t start = std::clock();
    // Each call gets 16384 bytes, which is 4096 stereo 16-bit frames or about 85 ms at 48 kHz. The
    // last piece is cut to what remains, so subspan never reaches past the buffer.
    for (size_t pos = 0; pos < pcm.size(); pos += 16384) {
        enc.encode(std::span<const uint8_t>(pcm).subspan(pos, std::min<size_t>(16384, pcm.size() - pos)), packets);
        packets.clear();
    }
    // The flush stays inside the timed part so that the end of the stream counts as coding work
    // too.
    enc.flush(packets);
    double ours_cpu = double(std::clock() - start) / CLOCKS_PER_SEC;

    // The input file for ffmpeg is written only after our time has been taken, so the disk work is
    // not in our figure.
    ktest::ScratchDir dir("aac_bench");
    auto raw = dir / "in.s16";
    ktest::write_file(raw, pcm);
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -benchmark -f s16le -ar 48000 -ac 2 -i " +
                        ktest::quote(raw.string()) + " -threads 1 -c:a aac -b:a 192k -f null - 2>&1");
    double theirs_cpu = -1;
    // The text after the 6 characters of "utime=" is read as a number: "utime=1.250s" gives 1.25,
    // as stod stops at the "s". Without a match the -1 stays and ffmpeg's output is printed
    // instead.
    if (auto at = r.output.find("utime="); at != std::string::npos) theirs_cpu = std::stod(r.output.substr(at + 6));

    std::printf("AAC-LC encoder, 48 kHz stereo, 192 kbit/s, %.0f s of speech-like audio\n", seconds);
    std::printf("  ours:         %.3f CPU s  -> %.1f x real time\n", ours_cpu, seconds / ours_cpu);
    if (theirs_cpu > 0)
        std::printf("  ffmpeg aac:   %.3f CPU s  -> %.1f x real time (includes its PCM input)\n", theirs_cpu,
                    seconds / theirs_cpu);
    else
        std::printf("  ffmpeg aac:   not measured (%s)\n", r.output.c_str());
    return 0;
}
