// Prints, for 1920x1080 frames measured in one run: our encoder's frames/s
// single-threaded and threaded with its luma PSNR at the bitrate; libx264's
// frames/s and PSNR at the same bitrate for several presets (one thread); our
// decoder's frames/s beside ffmpeg's h264 decoder (one thread) on the same streams.
//   bench_h264 [frames] [bitrate]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/h264/h264_decoder.h"
#include "media/h264/h264_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080;

// Runs a shell command and returns everything it printed. stderr is joined in because ffmpeg
// writes its benchmark line there. The exit status is not passed on, so callers judge success by
// the text or by the files that were written.
std::string run_capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// A file that cannot be opened gives an empty vector; main relies on this to notice a source or
// peer stream that was not made.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::vector<uint8_t>& d) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

// ffmpeg -benchmark's rtime in seconds, or -1.
double bench_rtime(const std::string& out) {
    // This is elapsed time, not CPU time, to go with the steady clock used for our own runs. atof
    // stops at the unit, so "rtime=0.500s" gives 0.5.
    const char* r = std::strstr(out.c_str(), "rtime=");
    return r ? std::atof(r + 6) : -1;
}

// Mean of the per-frame luma PSNR between a YUY2 source and planar 4:2:0 pictures. Luma is every
// second byte in YUY2 but the first fs bytes of an I420 frame. Returns 0 when there is no whole
// frame to compare.
double luma_psnr(const std::vector<uint8_t>& yuy2_src, int frames, const std::vector<uint8_t>& i420) {
    const size_t fs = size_t(kW) * kH;
    double total = 0;
    int n = 0;
    // An I420 frame takes fs * 3 / 2 = 3,110,400 bytes. The loop ends at the last whole frame
    // decoded, so a short file is averaged over what it has.
    for (int f = 0; f < frames && (f + 1) * fs * 3 / 2 <= i420.size(); ++f) {
        double se = 0;
        const uint8_t* a = &yuy2_src[f * fs * 2];
        const uint8_t* b = &i420[f * fs * 3 / 2];
        for (size_t i = 0; i < fs; ++i) {
            const double d = double(a[2 * i]) - b[i];
            se += d * d;
        }
        // Equal frames would divide by zero, so they count as 99 dB. A mean squared error of 1
        // gives about 48.1 dB.
        total += se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * fs / se);
        ++n;
    }
    return n ? total / n : 0;
}

// The same measure for two YUY2 buffers. Only whole frames present in both are compared, and 0
// comes back if there are none.
double luma_psnr_yuy2(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dec) {
    const size_t n = std::min(src.size(), dec.size());
    const size_t fs = size_t(kW) * kH * 2;
    double total = 0;
    int frames = 0;
    for (size_t f = 0; f + fs <= n; f += fs) {
        double se = 0;
        for (size_t i = 0; i < fs; i += 2) {
            const double d = double(src[f + i]) - dec[f + i];
            se += d * d;
        }
        // Here fs counts bytes with chroma, so the number of luma samples is fs / 2.
        total += se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * (fs / 2) / se);
        ++frames;
    }
    return frames ? total / frames : 0;
}

// Copies each access unit, so the stream is still there after the encoder is done and can be
// decoded unit by unit.
struct Collect : kmedia::H264AccessUnitSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_access_unit(const kmedia::H264AccessUnit& u) override {
        units.emplace_back(u.data.begin(), u.data.end());
        return true;
    }
};

// Counts pictures and, given the source, sums their luma PSNR as they arrive.
struct Frames : kmedia::Yuy2FrameSink {
    // When null, pictures are only counted. Timed rounds leave it null, as comparing frames would
    // slow the measured decoding.
    const std::vector<uint8_t>* source = nullptr;
    double psnr_sum = 0;
    int count = 0;
    bool on_frame(const kmedia::Yuy2Frame& f) override {
        if (source) {
            const size_t fs = size_t(kW) * kH * 2;
            // The number of pictures seen so far picks the source frame, so pictures must arrive
            // in source order and the source must hold as many frames as the decoder delivers.
            const std::vector<uint8_t> a(source->begin() + static_cast<long>(count * fs),
                                         source->begin() + static_cast<long>((count + 1) * fs));
            const std::vector<uint8_t> b(f.data.begin(), f.data.end());
            psnr_sum += luma_psnr_yuy2(a, b);
        }
        ++count;
        return true;
    }
};

// Holds one coding run in two forms: units keeps the borders that decode_fps needs, stream is the
// same data joined for ffmpeg to read from a file. With an encoder that did not open, fps stays 0
// and both are empty.
struct EncodeRun {
    double fps = 0;
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> units;
};

// Codes all frames with the given thread count. The clock covers the encode calls and the sink's
// copying; joining the units comes after it.
EncodeRun encode(const std::vector<uint8_t>& src, int frames, int bitrate, int threads) {
    kmedia::H264EncoderConfig cfg;
    cfg.width = kW;
    cfg.height = kH;
    cfg.fps_num = 30;
    cfg.bitrate = bitrate;
    cfg.threads = threads;
    kmedia::H264Encoder enc;
    Collect sink;
    EncodeRun r;
    if (enc.open(cfg, &sink) != kmedia::H264Error::none) return r;
    const auto t0 = Clock::now();
    // The cast makes the whole product a size_t. A frame is 4,147,200 bytes, so plain int would
    // overflow from frame 518 on.
    for (int i = 0; i < frames; ++i) enc.encode(&src[size_t(i) * kW * kH * 2], kW * 2, i);
    r.fps = frames / std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto& u : sink.units) r.stream.insert(r.stream.end(), u.begin(), u.end());
    r.units = std::move(sink.units);
    return r;
}

// Decodes the units several times, each time with a new decoder. Round 0 only fills psnr and the
// later ones give the speed, so rounds must be at least 2; with 3, the better of two timed rounds
// is returned. A decoding error returns -1 and may leave psnr unset.
double decode_fps(const std::vector<std::vector<uint8_t>>& units, const std::vector<uint8_t>& src, double* psnr,
                  int rounds) {
    double best = 0;
    for (int k = 0; k < rounds; ++k) {
        kmedia::H264Decoder dec;
        Frames f;
        f.source = k == 0 ? &src : nullptr;
        dec.set_sink(&f);
        const auto t0 = Clock::now();
        for (const auto& u : units)
            if (dec.decode_annexb(u, 0) != kmedia::H264Error::none) {
                std::printf("  decoder error: %s\n", dec.error_message().c_str());
                return -1;
            }
        const double fps = f.count / std::chrono::duration<double>(Clock::now() - t0).count();
        if (k == 0) *psnr = f.count ? f.psnr_sum / f.count : 0;
        else best = std::max(best, fps);  // the first round also measured PSNR
    }
    return best;
}

// Returns -1 when ffmpeg printed no usable time, which avoids a division by zero or by the -1
// marker.
double ffmpeg_decode_fps(const std::string& file, int frames) {
    const double t = bench_rtime(run_capture("ffmpeg -nostdin -hide_banner -benchmark -threads 1 -i " + file + " -f null -"));
    return t > 0 ? frames / t : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    const int bitrate = argc > 2 ? std::atoi(argv[2]) : 12000000;
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // files.
    const std::string dir = "/tmp/bench_h264_" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    // The same pictures are kept twice: YUY2 for our encoder and the PSNR reference, 4:2:0 for
    // libx264, so its timed run needs no pixel conversion.
    const std::string src_yuy2 = dir + "/src.yuy2", src_i420 = dir + "/src.i420";
    // camera-like test material: moving test pattern with temporal noise
    run_capture("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -vf noise=alls=6:allf=t -frames:v " +
                std::to_string(frames) + " -pix_fmt yuyv422 -f rawvideo -y " + src_yuy2);
    run_capture("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuyv422 -s 1920x1080 -i " + src_yuy2 +
                " -pix_fmt yuv420p -f rawvideo -y " + src_i420);
    const std::vector<uint8_t> src = read_all(src_yuy2);
    // encode and the PSNR code index into src by frame number without checking, so the source must
    // hold all the frames before they run.
    if (src.size() < size_t(frames) * kW * kH * 2) {
        std::printf("could not generate the source with ffmpeg\n");
        return 1;
    }
    std::printf("1920x1080, %d frames, %.1f Mbit/s at 30 frames/s, %u hardware threads\n", frames, bitrate / 1e6,
                std::thread::hardware_concurrency());

    const EncodeRun one = encode(src, frames, bitrate, 1);
    // This is the third argument, so frames and bitrate have to be given before it.
    if (argc > 3 && std::string(argv[3]) == "--encode-only") {  // for profiling
        std::printf("ours     encode 1 thread %6.1f fps\n", one.fps);
        std::system(("rm -rf " + dir).c_str());
        return 0;
    }
    const EncodeRun two = encode(src, frames, bitrate, 2);
    // The count may be reported as 0 or 1; at least 2 is used so that this run is always a
    // threaded one.
    const int all_threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    const EncodeRun many = encode(src, frames, bitrate, all_threads);
    double our_psnr = 0;
    const double our_dec_fps = decode_fps(one.units, src, &our_psnr, 3);
    // Bits per frame times 30 frames/s: 3,000,000 bytes for 60 frames give 12 Mbit/s.
    const double our_rate = one.stream.size() * 8.0 * 30 / frames;
    write_all(dir + "/ours.h264", one.stream);
    std::printf("ours     encode 1 thread %6.1f fps, 2 threads %6.1f fps, %d threads %6.1f fps; %.2f Mbit/s, PSNR-Y %.2f dB\n",
                one.fps, two.fps, all_threads, many.fps, our_rate / 1e6, our_psnr);

    const char* presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast"};
    // Larger than any PSNR gap, so the first preset that is measured always becomes the closest so
    // far.
    double closest_gap = 1e9;
    std::string closest;
    for (const char* preset : presets) {
        const std::string out_file = dir + "/x264_" + preset + ".h264";
        const std::string log = run_capture(
            "ffmpeg -nostdin -hide_banner -benchmark -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i " + src_i420 +
            " -c:v libx264 -preset " + preset + " -threads 1 -b:v " + std::to_string(bitrate) + " -y " + out_file);
        // ffmpeg's time spans its whole job, including reading the raw file and writing the
        // stream, whereas ours covers only the encode calls.
        const double t = bench_rtime(log);
        if (t <= 0) {
            std::printf("libx264 %-9s unavailable\n", preset);
            continue;
        }
        // Decoding for the PSNR is a separate run, so it does not add to the encoder's time.
        run_capture("ffmpeg -nostdin -v error -i " + out_file + " -f rawvideo -pix_fmt yuv420p -y " + dir + "/x.yuv");
        const double psnr = luma_psnr(src, frames, read_all(dir + "/x.yuv"));
        const double rate = read_all(out_file).size() * 8.0 * 30 / frames;
        std::printf("libx264  %-9s 1 thread %6.1f fps;                                %.2f Mbit/s, PSNR-Y %.2f dB\n",
                    preset, frames / t, rate / 1e6, psnr);
        // The strict comparison keeps the earlier preset when two are equally close.
        if (std::fabs(psnr - our_psnr) < closest_gap) {
            closest_gap = std::fabs(psnr - our_psnr);
            closest = preset;
        }
    }
    if (!closest.empty()) std::printf("closest libx264 preset by PSNR: %s\n", closest.c_str());

    const double ff_ours = ffmpeg_decode_fps(dir + "/ours.h264", frames);
    std::printf("decode our stream:      ours %6.1f fps, ffmpeg h264 (1 thread) %6.1f fps\n", our_dec_fps, ff_ours);
    // libx264's Baseline (CAVLC) and Main without B slices (CABAC) are in our decoder's subset
    const struct {
        const char* name;
        const char* options;
    } peers[] = {{"libx264 baseline", "-profile:v baseline -preset veryfast"},
                 {"libx264 main/CABAC", "-profile:v main -bf 0 -weightp 0 -preset veryfast"}};
    for (const auto& peer : peers) {
        const std::string file = dir + "/peer.h264";
        run_capture("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i " + src_i420 +
                    " -c:v libx264 " + peer.options + " -b:v " + std::to_string(bitrate) + " -y " + file);
        const std::vector<uint8_t> bs = read_all(file);
        // An empty file means ffmpeg could not make this stream; the row is skipped.
        if (bs.empty()) continue;
        double best = 0;
        for (int k = 0; k < 3; ++k) {
            kmedia::H264Decoder dec;
            // No source is set, so no PSNR is computed and all three rounds can count for speed.
            Frames f;
            dec.set_sink(&f);
            // The whole file goes in as one buffer here, while decode_fps hands over one unit per
            // call.
            const auto t0 = Clock::now();
            if (dec.decode_annexb(bs, 0) != kmedia::H264Error::none) std::printf("  decoder error: %s\n", dec.error_message().c_str());
            best = std::max(best, f.count / std::chrono::duration<double>(Clock::now() - t0).count());
        }
        std::printf("decode %-18s ours %6.1f fps, ffmpeg h264 (1 thread) %6.1f fps\n", peer.name, best,
                    ffmpeg_decode_fps(file, frames));
    }
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
