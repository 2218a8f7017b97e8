// Frames per second of our MPEG-2 video encoder (and decoder, when built) at
// 1920x1080 and 720x480, single- and multi-threaded, next to ffmpeg's
// mpeg2video at matched settings in the same run, with bitrate and Y-PSNR.
#include "media/mpeg2v/decoder.h"
#include "media/mpeg2v/encoder.h"
#include "tests/media/support/oracle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Camera-like content: a panning textured scene with soft edges, a moving box
// and a little sensor noise.
std::vector<uint8_t> make_scene(int w, int h, int frame) {
    // Two bytes per pixel in YUYV order: luma at even offsets, chroma at odd ones. luma_psnr picks
    // the luma back out by this layout, and ffmpeg is told yuyv422 for the same bytes.
    std::vector<uint8_t> out(size_t(w) * h * 2);
    // Seeded from the frame number alone, so each run codes identical pictures while the noise
    // still differs from frame to frame.
    uint32_t seed = 99u + frame * 7919u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Scene coordinates pan 4 pixels across and 1 down per frame. Tiles and texture follow
            // them, so motion search has a true match to find.
            const int sx = x + frame * 4, sy = y + frame;
            const int tile = ((sx >> 6) + (sy >> 6)) & 1;
            // Texture spans 0 to 31 on top of a checkerboard of 64x64 tiles.
            const int texture = ((sx * 3) ^ (sy * 5)) & 31;
            // One generator step per pixel in raster order. Only the top two bits are used below,
            // giving noise from -2 to +1.
            seed = seed * 1664525u + 1013904223u;
            int luma = 40 + tile * 90 + texture + int(seed >> 30) - 2 + (x * 40) / w;
            // The box moves 9 pixels a frame against the pan and wraps at the right edge: at width
            // 1920, frame 213 starts it at 1917 and frame 214 at 6.
            const int bx = (frame * 9) % w, by = h / 3;
            if (x >= bx && x < bx + w / 8 && y >= by && y < by + h / 6) luma = 200 - ((x - bx) & 15);
            uint8_t* p = &out[(size_t(y) * w + x) * 2];
            p[0] = uint8_t(std::clamp(luma, 16, 235));
            // Even x carries U and odd x carries V, so each pair of pixels shares one chroma
            // sample of each kind. Tiles differ in colour as well as in luma.
            p[1] = uint8_t((x & 1) ? 128 + tile * 40 - (sy & 15) : 128 - tile * 30 + (sx & 15));
        }
    return out;
}

// Counts the pictures that come out, so the decode rate rests on delivered frames and not on an
// assumed number.
struct NullFrames : kmedia::DecodedFrameSink {
    int frames = 0;
    bool on_frame(const kmedia::DecodedFrame&) override { return ++frames, true; }
};

// Our decoder over a whole elementary stream, fed in 64 KB chunks; frames/s.
double our_decode_fps(const std::filesystem::path& file, int threads, int& frames) {
    // The whole file is loaded before any clock starts, which keeps disk reads out of the result.
    const auto es = ktest::read_file(file);
    // The fastest of three rounds is kept, so a disturbance in one of them does not lower the
    // figure.
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        // A fresh decoder each round carries no reference pictures over, and its construction
        // stays outside the timed part.
        kmedia::Mpeg2VideoDecoder dec(threads);
        NullFrames sink;
        const auto t0 = Clock::now();
        // Chunks are cut without regard to picture boundaries; the last one holds whatever
        // remains. A 150000-byte stream goes in as 65536, 65536 and 18928 bytes.
        for (size_t pos = 0; pos < es.size(); pos += 65536)
            dec.decode({es.data() + pos, std::min<size_t>(65536, es.size() - pos)}, -1, sink);
        // The flush belongs inside the clock because pictures it hands out are counted in
        // sink.frames too.
        dec.flush(sink);
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        frames = sink.frames;
        best = std::max(best, sink.frames / dt);
    }
    return best;
}

// Joins the coded pictures in the order they arrive into one elementary stream, which run_size
// measures for bitrate and writes to a file.
struct Collector : kmedia::EncodedPictureSink {
    std::vector<uint8_t> stream;
    bool on_picture(const kmedia::EncodedPicture& p) override {
        stream.insert(stream.end(), p.data.begin(), p.data.end());
        // This runs within the timed encode loop, so setting BENCH_VERBOSE, to whatever value,
        // also slows the printed frame rates.
        if (getenv("BENCH_VERBOSE")) std::printf("    %c q=%d %zu bytes intra %d skipped %d\n", p.type, p.quantiser_scale, p.data.size(), p.intra_macroblocks, p.skipped_macroblocks);
        return true;
    }
};

// Mean luma PSNR of a coded file against the source frames. ffmpeg decodes our streams and its own
// alike, so both encoders are judged through the same decoder.
double luma_psnr(const std::vector<std::vector<uint8_t>>& src, const std::filesystem::path& coded,
                 const std::filesystem::path& scratch, int w, int h) {
    const auto raw = scratch / "decoded.yuv";
    ktest::run("ffmpeg -v error -i " + ktest::quote(coded.string()) +
               " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote(raw.string()));
    const auto dec = ktest::read_file(raw);
    // A yuv420p picture is a full luma plane plus two quarter-size chroma planes: 1920x1080 gives
    // 2073600 luma bytes and 3110400 in all.
    const size_t fs = size_t(w) * h, ps = fs * 3 / 2;
    // Only whole pictures present on both sides are compared, paired by index. With none, the
    // result is 0 instead of a division by zero.
    const size_t n = std::min(src.size(), dec.size() / ps);
    if (!n) return 0;
    double sum = 0;
    std::vector<uint8_t> y(fs);
    for (size_t i = 0; i < n; ++i) {
        // Every second source byte is luma; collecting them gives a plane laid out like the
        // decoded one.
        for (size_t k = 0; k < fs; ++k) y[k] = src[i][2 * k];
        const double p = ktest::psnr(y.data(), dec.data() + i * ps, fs);
        if (getenv("BENCH_VERBOSE")) std::printf("    frame %zu: %.2f dB\n", i, p);
        sum += p;
    }
    std::filesystem::remove(raw);
    // This averages the per-frame dB values, which is not the same as the PSNR of the averaged
    // error.
    return sum / n;
}

// Wall time of an ffmpeg run, from its own -benchmark report ("rtime=...s").
double timed_ffmpeg(const std::string& args) {
    // ffmpeg writes its benchmark report to stderr at info level, hence the log level and the
    // redirection ahead of grep.
    const auto r = ktest::run("ffmpeg -hide_banner -nostats -loglevel info -benchmark " + args + " 2>&1 | grep 'bench:'");
    const auto p = r.output.find("rtime=");
    // Skips the six characters of "rtime=", and atof stops at the trailing "s". Without a report
    // the result is 0, which callers print as 0 fps instead of dividing by it.
    return p == std::string::npos ? 0 : std::atof(r.output.c_str() + p + 6);
}

// Runs all measurements for one picture size over the same source frames: our encoder per thread
// count, ffmpeg at the same bitrate, both at a fixed quantiser, then both decoders. The decode
// part reads a file left by the first stage, so the order matters.
void run_size(int w, int h, int frames, int bitrate, const ktest::ScratchDir& dir) {
    std::vector<std::vector<uint8_t>> src;
    for (int i = 0; i < frames; ++i) src.push_back(make_scene(w, h, i));
    // Clip length used for every kbit/s figure: 60 frames count as 2 s, so a 2500000-byte stream
    // prints as 10000 kbit/s.
    const double seconds = frames / 30.0;
    const std::string tag = std::to_string(w) + "x" + std::to_string(h);
    std::printf("\n%s, %d frames, target %.1f Mbit/s, GOP 15, 29.97 fps\n", tag.c_str(), frames,
                bitrate / 1e6);

    // hardware_concurrency may return 0 when the count is unknown; the lower bound keeps the last
    // thread count at 1 or more.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, 2, std::min(cores, 8)}) {
        kmedia::Mpeg2EncoderConfig cfg;
        cfg.width = w;
        cfg.height = h;
        cfg.bitrate = bitrate;
        cfg.threads = threads;
        cfg.gop_length = 15;
        Collector sink;
        kmedia::Mpeg2VideoEncoder enc;
        enc.open(cfg, sink);
        const auto t0 = Clock::now();
        for (const auto& f : src) enc.encode(f.data(), size_t(w) * 2);
        // Finishing is timed as well, so work still pending after the last encode call is paid
        // for.
        enc.finish();
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        // The name has no thread count, so each pass overwrites the file and the last pass leaves
        // the stream that the decode test reads.
        const auto file = dir / ("ours_" + tag + ".m2v");
        ktest::write_file(file, sink.stream);
        const double kbps = sink.stream.size() * 8 / seconds / 1000;
        // Quality is measured for the single-thread pass only, as it costs a complete ffmpeg
        // decode.
        const double psnr = threads == 1 ? luma_psnr(src, file, dir.path(), w, h) : 0;
        std::printf("  ours    encode %d thread%s: %7.1f fps  %7.0f kbit/s", threads,
                    threads > 1 ? "s" : " ", frames / dt, kbps);
        if (threads == 1) std::printf("  Y-PSNR %.2f dB", psnr);
        std::printf("\n");
    }

    std::vector<uint8_t> all;
    for (const auto& f : src) all.insert(all.end(), f.begin(), f.end());
    const auto raw = dir / ("source_" + tag + ".yuv");
    ktest::write_file(raw, all);
    all.clear();
    // clear() alone keeps the capacity; this asks for the memory back before ffmpeg runs. src
    // stays, since the PSNR calls need it.
    all.shrink_to_fit();
    struct FfCase {
        const char* name;
        const char* options;
    };
    const FfCase cases[] = {{"I/P, GOP 15      ", "-g 15 -bf 0"}, {"I/P/B, GOP 15, 2B", "-g 15 -bf 2"}};
    for (const auto& c : cases) {
        const auto out = dir / ("ffmpeg_" + tag + ".m2v");
        const std::string br = std::to_string(bitrate);
        // Options before -i apply to the raw input and those after it to the output, which is why
        // -threads 1 and -pix_fmt appear twice.
        const double rt = timed_ffmpeg("-threads 1 -f rawvideo -pix_fmt yuyv422 -s " +
                                  tag + " -r 30000/1001 -i " + ktest::quote(raw.string()) +
                                  " -threads 1 -pix_fmt yuv420p -c:v mpeg2video -b:v " + br + " -maxrate " +
                                  std::to_string(bitrate * 2) + " -bufsize 9781248 " + c.options +
                                  " -y " + ktest::quote(out.string()));
        const double kbps = std::filesystem::file_size(out) * 8 / seconds / 1000;
        std::printf("  ffmpeg  encode %s (1 thread, incl. reading and 4:2:2->4:2:0): %7.1f fps  "
                    "%7.0f kbit/s  Y-PSNR %.2f dB\n",
                    c.name, rt > 0 ? frames / rt : 0, kbps, luma_psnr(src, out, dir.path(), w, h));
    }

    // Matched quantiser: equal quality settings, compare size and PSNR.
    {
        kmedia::Mpeg2EncoderConfig cfg;
        cfg.width = w;
        cfg.height = h;
        // With the linear MPEG-2 scale the quantiser is twice the coded value, so 12 here pairs
        // with -qscale:v 6 below.
        cfg.fixed_quantiser = 12;
        cfg.gop_length = 15;
        cfg.threads = 1;
        Collector sink;
        kmedia::Mpeg2VideoEncoder enc;
        enc.open(cfg, sink);
        const auto t0 = Clock::now();
        for (const auto& f : src) enc.encode(f.data(), size_t(w) * 2);
        enc.finish();
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        // The separate "_q_" name keeps the bitrate-controlled stream intact for the decode test.
        const auto file = dir / ("ours_q_" + tag + ".m2v");
        ktest::write_file(file, sink.stream);
        std::printf("  ours    encode fixed quantiser_scale 12, 1 thread: %7.1f fps  %7.0f kbit/s  Y-PSNR %.2f dB\n",
                    frames / dt, sink.stream.size() * 8 / seconds / 1000, luma_psnr(src, file, dir.path(), w, h));
        const auto out = dir / ("ffmpeg_q_" + tag + ".m2v");
        const double rt = timed_ffmpeg("-threads 1 -f rawvideo -pix_fmt yuyv422 -s " + tag +
                                       " -r 30000/1001 -i " + ktest::quote(raw.string()) +
                                       " -threads 1 -pix_fmt yuv420p -c:v mpeg2video -qscale:v 6 -g 15 -bf 0 -y " +
                                       ktest::quote(out.string()));
        std::printf("  ffmpeg  encode -qscale:v 6 (same I-picture PSNR), 1 thread: %7.1f fps  %7.0f kbit/s  Y-PSNR %.2f dB\n",
                    rt > 0 ? frames / rt : 0, std::filesystem::file_size(out) * 8 / seconds / 1000,
                    luma_psnr(src, out, dir.path(), w, h));
    }

    // Decoding: our stream and ffmpeg's long-GOP (B picture) stream, by both.
    {
        const auto longgop = dir / ("ffmpeg_lg_" + tag + ".m2v");
        // Run only for the file it produces; the returned time is not used.
        timed_ffmpeg("-threads 1 -f rawvideo -pix_fmt yuyv422 -s " + tag + " -r 30000/1001 -i " +
                     ktest::quote(raw.string()) + " -threads 1 -pix_fmt yuv420p -c:v mpeg2video -b:v " + std::to_string(bitrate) +
                     " -g 15 -bf 2 -y " + ktest::quote(longgop.string()));
        // The first entry spells out the pair type so that the list's element type can be deduced;
        // the second then needs only braces.
        for (const auto& [label, file] : {std::pair<const char*, std::filesystem::path>{"our I/P stream", dir / ("ours_" + tag + ".m2v")},
                                          {"ffmpeg I/P/B stream", longgop}}) {
            int n = 0;
            const double fps1 = our_decode_fps(file, 1, n);
            const double fps2 = our_decode_fps(file, 2, n);
            // The null output discards the pictures, so ffmpeg's time has no file writing in it.
            const double rt = timed_ffmpeg("-threads 1 -i " + ktest::quote(file.string()) + " -f null -");
            const double rt2 = timed_ffmpeg("-threads 2 -i " + ktest::quote(file.string()) + " -f null -");
            std::printf("  decode %-19s ours %7.1f fps (1 thread) %7.1f fps (2 threads, %d frames, YUY2 out);"
                        " ffmpeg %7.1f fps (1 thread) %7.1f fps (2 threads, yuv420p)\n",
                        label, fps1, fps2, n, rt > 0 ? frames / rt : 0, rt2 > 0 ? frames / rt2 : 0);
        }
    }
    std::filesystem::remove(raw);
}

} // namespace

int main(int argc, char** argv) {
    // At least 15 frames, one full GOP; text that is not a number becomes 0 and is raised to 15
    // too.
    const int frames = argc > 1 ? std::max(15, std::atoi(argv[1])) : 60;
    ktest::ScratchDir dir("mpeg2v_bench");
    run_size(1920, 1080, frames, kmedia::default_mpeg2_bitrate(1920, 1080, 29.97), dir);
    // A picture here has a sixth of the 1080p pixels, so even twice the frames is about a third of
    // the work.
    run_size(720, 480, frames * 2, kmedia::default_mpeg2_bitrate(720, 480, 29.97), dir);
    return 0;
}
