// The H.264 encoder on 1 to 16 threads as the Windows build runs it (Wine here):
// codes frames of a moving pattern and prints frames/s per thread count; exits 3
// when no frame is finished for 20 s (a thread that never woke), 1 on a coding
// error. Threads meet at a barrier twice per picture, so a lost wake-up shows
// within a few hundred frames.
//   wine build/win/bench/win/h264_threads/h264_threads_check.exe [frames] [width height]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/h264/h264_encoder.h"

namespace {

struct NullSink : kmedia::H264AccessUnitSink {
    bool on_access_unit(const kmedia::H264AccessUnit&) override { return true; }
};

void Pattern(std::vector<uint8_t>& f, int w, int h, int n) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
            p[0] = static_cast<uint8_t>((x + y + 3 * n) & 0xff);
            p[1] = static_cast<uint8_t>(128 + ((x / 16 + n) % 64) - 32);
        }
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    const int w = argc > 3 ? std::atoi(argv[2]) : 640, h = argc > 3 ? std::atoi(argv[3]) : 360;
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        int last = -1, still = 0;
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int now = done.load();
            if (now != last) {
                last = now;
                still = 0;
            } else if (++still > 200) {
                std::printf("STALLED after %d frames: a thread never woke\n", now);
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    });
    std::vector<std::vector<uint8_t>> pictures(8, std::vector<uint8_t>(static_cast<size_t>(w) * h * 2));
    for (int i = 0; i < 8; ++i) Pattern(pictures[static_cast<size_t>(i)], w, h, i);
    int rc = 0;
    for (int threads : {1, 2, 4, 8, 16}) {
        NullSink sink;
        kmedia::H264Encoder enc;
        kmedia::H264EncoderConfig c;
        c.width = w;
        c.height = h;
        c.fps_num = 60;
        c.threads = threads;
        if (enc.open(c, &sink) != kmedia::H264Error::none) {
            std::printf("%d threads: the encoder does not open\n", threads);
            rc = 1;
            continue;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            if (enc.encode(pictures[static_cast<size_t>(i % 8)].data(), 2 * w, i) != kmedia::H264Error::none) {
                std::printf("%d threads: frame %d failed\n", threads, i);
                rc = 1;
                break;
            }
            ++done;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%2d threads (%d used): %d frames of %dx%d, %.1f frames/s\n", threads, enc.config().threads,
                    frames, w, h, s > 0 ? frames / s : 0.0);
    }
    finished = true;
    watchdog.join();
    return rc;
}
