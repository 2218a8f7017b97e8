// Seconds of audio coded per CPU second: our Layer II encoder and decoder next
// to ffmpeg's mp2 on the same PCM, with the SNR of each after ffmpeg decodes it.
//   bench_mpa [seconds] [kbit/s]
#include "media/mpa/layer2_decoder.h"
#include "media/mpa/layer2_encoder.h"
#include "tests/media/mpa/mpa_test_util.h"
#include "tests/media/support/oracle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using namespace kmedia::mpa;

// CPU time of the whole process, so waiting is not counted; it is set beside the utime that ffmpeg
// reports.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ffmpeg_utime(const std::string& output) {
    const size_t p = output.rfind("utime=");
    return p == std::string::npos ? -1 : std::atof(output.c_str() + p + 6);
}

// Reads raw 16-bit samples in the machine's own byte order, which fits ffmpeg's s16le on a
// little-endian host. An odd last byte is dropped by the halved size.
std::vector<int16_t> read_pcm(const std::filesystem::path& f) {
    const auto raw = ktest::read_file(f);
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const int kbps = argc > 2 ? std::atoi(argv[2]) : 256;
    const int rate = 48000;
    ktest::ScratchDir dir("bench-mpa");
    const auto speech = mpatest::speech_like(rate, seconds);
    const std::string in = (dir / "in.pcm").string();
    // The samples are written as plain bytes, two per sample, for ffmpeg to read with the rate and
    // channel count given on its command line.
    ktest::write_file(in, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(speech.data()),
                                               reinterpret_cast<const uint8_t*>(speech.data()) + speech.size() * 2));

    Layer2Encoder enc;
    enc.configure({rate, 2, kbps, 16});
    mpatest::CollectingSink sink;
    double t0 = cpu_seconds();
    // The whole input goes in with one call, and the flush below belongs to the timed part, so the
    // end of the stream is paid for as well.
    enc.encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(speech.data()), speech.size() * 2), sink);
    enc.flush(sink);
    // Audio seconds over CPU seconds: 60 s coded in 0.5 s give 120 x real time.
    const double enc_speed = seconds / (cpu_seconds() - t0);
    ktest::write_file(dir / "ours.mp2", sink.bytes);

    Layer2Decoder dec;
    std::vector<int16_t> pcm;
    // Room is set aside before the clock starts, with 8192 samples to spare for output longer than
    // the input, so that growing the vector does not count as decoding.
    pcm.reserve(speech.size() + 8192);
    t0 = cpu_seconds();
    dec.decode(sink.bytes, pcm);
    // Ends the stream within the timed part, as the flush does for the encoder.
    dec.finish(pcm);
    const double dec_speed = seconds / (cpu_seconds() - t0);

    auto r = ktest::run("ffmpeg -nostdin -benchmark -f s16le -ar 48000 -ac 2 -i " + ktest::quote(in) +
                        " -c:a mp2 -b:a " + std::to_string(kbps) + "k -y " + ktest::quote((dir / "ff.mp2").string()));
    const double ff_enc_speed = seconds / ffmpeg_utime(r.output);
    // ffmpeg decodes its own stream here, while our decoder was timed on ours; both were coded at
    // the same bitrate.
    r = ktest::run("ffmpeg -nostdin -benchmark -i " + ktest::quote((dir / "ff.mp2").string()) + " -f null -");
    const double ff_dec_speed = seconds / ffmpeg_utime(r.output);

    double snr[2];
    const char* names[2] = {"ours.mp2", "ff.mp2"};
    // ffmpeg decodes both streams, so the two SNR values differ by encoder and not by decoder.
    // out.pcm is overwritten on each pass and has to be read before the next one.
    for (int i = 0; i < 2; ++i) {
        ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote((dir / names[i]).string()) + " -f s16le -y " +
                   ktest::quote((dir / "out.pcm").string()));
        snr[i] = mpatest::snr_aligned(speech, read_pcm(dir / "out.pcm"), 2);
    }
    std::printf("Layer II, %.0f s speech-like stereo at 48 kHz, %d kbit/s (ffmpeg's timing includes reading and muxing)\n",
                seconds, kbps);
    std::printf("  encode  ours %6.0f x real time, SNR %.2f dB || ffmpeg mp2 %6.0f x real time, SNR %.2f dB\n",
                enc_speed, snr[0], ff_enc_speed, snr[1]);
    std::printf("  decode  ours %6.0f x real time             || ffmpeg mp2 %6.0f x real time\n", dec_speed, ff_dec_speed);
    return 0;
}
