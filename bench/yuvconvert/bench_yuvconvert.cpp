// Prints ConvertYuvToBgr's time per 1920x1080 frame, the plain reference's, the
// time to read 4,147,200 and write 6,220,800 bytes, and ffmpeg's swscale
// (yuyv422 -> bgr24, one thread) measured in the same run.
#include "src/engine/yuv_convert.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the shortest of the timed calls, since interruptions can only lengthen a run. As a
// template it calls the lambda directly, without the cost of a std::function.
template <typename F>
double BestMs(int rounds, F&& f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// Time per frame from ffmpeg's own report, or -1 when it cannot be started or prints no figure. It
// uses utime, the CPU time spent in user mode, while BestMs measures wall time.
double FfmpegMsPerFrame(const std::string& raw_path, int frames) {
    // -stream_loop counts the extra passes, so frames - 1 turns the one-frame file into the wanted
    // number: 199 repeats for 200 frames.
    const std::string cmd =
        "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -f rawvideo -pix_fmt yuyv422 -s 1920x1080 "
        "-stream_loop " + std::to_string(frames - 1) + " -i " + raw_path +
        " -filter_threads 1 -vf format=bgr24 -f null - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[512];
    double utime = -1;
    while (fgets(line, sizeof line, p)) {
        const char* u = std::strstr(line, "utime=");
        if (u) utime = std::atof(u + 6);
    }
    pclose(p);
    // For example, 0.2 s over 200 frames gives 1 ms.
    return utime < 0 ? -1 : utime * 1000.0 / frames;
}

} // namespace

int main() {
    const int w = 1920, h = 1080;
    std::vector<uint8_t> src(size_t(w) * h * 2), dst(size_t(w) * h * 3), ref(dst.size());
    // The fixed seed gives the same bytes each run, and random ones reach sample values outside
    // normal video range.
    std::mt19937 rng(7);
    for (auto& b : src) b = static_cast<uint8_t>(rng());

    const double fast = BestMs(30, [&] { kestrel::ConvertYuvToBgr(1, src.data(), dst.data(), w, h); });
    const double one = BestMs(30, [&] { kestrel::ConvertYuvToBgrOneThread(1, src.data(), dst.data(), w, h); });
    // This also fills ref, the expected result for the comparison below.
    const double plain =
        BestMs(5, [&] { kestrel::ConvertYuvToBgrReference(1, src.data(), ref.data(), w, h); });
    // Being volatile, it forces the sum to be stored, so the compiler cannot drop the source
    // reads.
    volatile uint64_t sink = 0;
    const double floor_ms = BestMs(30, [&] {
        // read every source byte, write every destination byte
        uint64_t acc = 0;
        const uint64_t* s = reinterpret_cast<const uint64_t*>(src.data());
        for (size_t i = 0; i < src.size() / 8; ++i) acc += s[i];
        // The fill value depends on the sum, which ties the writes to the finished reads.
        std::memset(dst.data(), static_cast<int>(acc & 0xff), dst.size());
        sink = sink + acc;
    });
    // Converted again because the one-thread run and the memset have overwritten dst; the check
    // therefore covers the banded version.
    kestrel::ConvertYuvToBgr(1, src.data(), dst.data(), w, h);
    const bool exact = dst == ref;

    const std::string raw = "/tmp/bench_yuvconvert_frame.yuv";
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(src.data(), 1, src.size(), f);
        std::fclose(f);
    }
    const double ff = FfmpegMsPerFrame(raw, 200);
    std::remove(raw.c_str());

    std::printf("YUY2 -> BGR24 1920x1080, ms per frame (best of runs)\n");
    std::printf("  ConvertYuvToBgr (bands)      %7.3f  %s\n", fast, exact ? "bit-exact" : "MISMATCH");
    std::printf("  ConvertYuvToBgr (one thread) %7.3f\n", one);
    std::printf("  ConvertYuvToBgr (reference)  %7.3f\n", plain);
    std::printf("  memory floor (read+write)    %7.3f\n", floor_ms);
    if (ff > 0) std::printf("  ffmpeg swscale, 1 thread     %7.3f\n", ff);
    else std::printf("  ffmpeg swscale               unavailable\n");
    // A mismatch makes the program fail, whereas a missing ffmpeg does not.
    return exact ? 0 : 1;
}
