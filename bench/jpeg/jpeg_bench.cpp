// Frames per second of our JPEG encoder and decoder next to ffmpeg's mjpeg on
// the same frames, with PSNR and bitrate beside.
//   bench_jpeg [frames] [quality, 0 = matched to ffmpeg's PSNR] [ffmpeg qscale] [noise]
#include "media/jpeg/jpeg_decoder.h"
#include "media/jpeg/jpeg_encoder.h"
#include "tests/media/support/oracle.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace kmedia::jpeg;
using Clock = std::chrono::steady_clock;

// This is wall-clock time, while ffmpeg_utime below is CPU time, so time ffmpeg spends waiting for
// files is not held against it.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// "utime=" of ffmpeg -benchmark: the CPU time of the process.
double ffmpeg_utime(const std::string& output) {
    // The last match is taken, as ffmpeg prints its benchmark summary at the end. Returns -1 when
    // there is none.
    const size_t p = output.rfind("utime=");
    return p == std::string::npos ? -1 : std::atof(output.c_str() + p + 6);
}

struct Size {
    int w, h;
};

// Does one picture size from start to end: makes the frames, has ffmpeg code them, settles our
// quality, then times our encoder and decoder and ffmpeg's decoder. File names carry the size, so
// sizes can share one scratch directory.
void run_size(Size s, int frames, int quality, int qscale, int noise, const ktest::ScratchDir& dir) {
    const std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h);
    const std::string yuy2_path = (dir / (tag + ".yuy2")).string();
    const std::string planar_path = (dir / (tag + ".yuv")).string();
    // Camera-like content: moving test picture with temporal noise.
    const std::string src = "-f lavfi -i testsrc2=size=" + tag + ":rate=60" +
                            (noise > 0 ? ",noise=alls=" + std::to_string(noise) + ":allf=t" : std::string()) +
                            " -frames:v " + std::to_string(frames);
    ktest::run("ffmpeg -nostdin -v error " + src + " -pix_fmt yuyv422 -f rawvideo -y " + ktest::quote(yuy2_path));
    // The planar copy is made ahead of time, so ffmpeg's timed encoding does not have to unpack
    // YUY2.
    ktest::run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuyv422 -s " + tag + " -i " +
               ktest::quote(yuy2_path) + " -pix_fmt yuv422p -f rawvideo -y " + ktest::quote(planar_path));
    const auto all = ktest::read_file(yuy2_path);
    const size_t frame_bytes = size_t(s.w) * s.h * 2;
    // Everything below takes frames out of this buffer by offset without further checks, so a
    // short file has to end the run for this size here.
    if (all.size() < frame_bytes * frames) {
        std::printf("%s: could not make test frames\n", tag.c_str());
        return;
    }

    // ffmpeg: planar 4:2:2 in, declared full range so that no conversion runs.
    const std::string ff_path = (dir / (tag + "-ff.mjpeg")).string();
    auto r0 = ktest::run("ffmpeg -nostdin -benchmark -threads 1 -f rawvideo -pix_fmt yuvj422p -s " + tag + " -i " +
                        ktest::quote(planar_path) + " -threads 1 -c:v mjpeg -q:v " + std::to_string(qscale) +
                        " -f mjpeg -y " + ktest::quote(ff_path));
    const double ff_enc_fps = frames / ffmpeg_utime(r0.output);
    const size_t ff_bytes = ktest::read_file(ff_path).size();
    // ffmpeg's PSNR of its own encoding, luma, against the source.
    auto r1 = ktest::run("ffmpeg -nostdin -v info -f mjpeg -i " + ktest::quote(ff_path) + " -f rawvideo -pix_fmt yuvj422p -s " +
                   tag + " -i " + ktest::quote(planar_path) + " -lavfi psnr -f null - 2>&1 | grep -o 'y:[0-9.]*' | tail -1");
    // The text looks like "y:41.23", and the number starts after two characters. Without a result
    // it is -1, which every quality reaches, so the search below would stop at its first step, 15.
    const double ff_psnr = r1.output.size() > 2 ? std::atof(r1.output.c_str() + 2) : -1;

    // Our quality: the given one, or (0) the lowest whose Y-PSNR on the first
    // frames reaches ffmpeg's.
    if (quality <= 0) {
        // Up to five frames keep the search short, since it may code and decode them for 81
        // qualities.
        const int probe = std::min(frames, 5);
        // Stays in force if no quality up to 95 reaches ffmpeg's PSNR.
        quality = 95;
        for (int q = 15; q <= 95; ++q) {
            JpegEncoder enc;
            enc.configure({s.w, s.h, q, FieldOrder::progressive, 1});
            JpegDecoder dec;
            double p = 0;
            std::vector<uint8_t> jpg, out;
            int w, h;
            for (int f = 0; f < probe; ++f) {
                enc.encode(&all[frame_bytes * f], s.w * 2, jpg);
                dec.decode_yuy2(jpg, out, w, h);
                p += ktest::psnr_yuy2_luma(std::vector<uint8_t>(&all[frame_bytes * f], &all[frame_bytes * (f + 1)]), out);
            }
            // The search goes upwards, so the first hit is the lowest quality that will do: with
            // ffmpeg at 40.0 dB, 39.8 dB at 80 and 40.1 dB at 81, it picks 81.
            if (p / probe >= ff_psnr) {
                quality = q;
                break;
            }
        }
    }

    // Our encoder, single thread and threaded.
    std::vector<std::vector<uint8_t>> coded(frames);
    double enc_fps[3] = {};
    // The last entry is at least 2, also where the number of hardware threads is reported as 0.
    const int thread_counts[3] = {1, 2, static_cast<int>(std::max(2u, std::thread::hardware_concurrency()))};
    for (int t = 0; t < 3; ++t) {
        // Each thread count gets its own encoder, configured before the clock starts, so setup is
        // not timed.
        JpegEncoder enc;
        enc.configure({s.w, s.h, quality, FieldOrder::progressive, thread_counts[t]});
        const auto t0 = Clock::now();
        // Every pass writes over coded, so the sizes, the PSNR and the decoding below all use the
        // output of the last, most threaded pass.
        for (int f = 0; f < frames; ++f) enc.encode(&all[frame_bytes * f], s.w * 2, coded[f]);
        enc_fps[t] = frames / seconds_since(t0);
    }
    size_t bytes = 0;
    for (auto& c : coded) bytes += c.size();

    // Our decoder: to planes, and to YUY2.
    JpegDecoder dec;
    Picture pic;
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) dec.decode(coded[f], pic);
    const double dec_fps = frames / seconds_since(t0);
    std::vector<uint8_t> out;
    int w, h;
    double psnr = 0;
    t0 = Clock::now();
    for (int f = 0; f < frames; ++f) dec.decode_yuy2(coded[f], out, w, h);
    const double dec_yuy2_fps = frames / seconds_since(t0);
    // The frames are decoded once more for the PSNR, so that the comparison stays out of the timed
    // loop above.
    for (int f = 0; f < frames; ++f) {
        dec.decode_yuy2(coded[f], out, w, h);
        psnr += ktest::psnr_yuy2_luma(std::vector<uint8_t>(&all[frame_bytes * f], &all[frame_bytes * (f + 1)]), out);
    }
    psnr /= frames;
    // JPEG pictures simply placed one after another make a stream that ffmpeg's mjpeg input can
    // split again.
    std::vector<uint8_t> stream;
    for (auto& c : coded) stream.insert(stream.end(), c.begin(), c.end());
    const std::string ours_path = (dir / (tag + "-ours.mjpeg")).string();
    ktest::write_file(ours_path, stream);

    // ffmpeg decodes both its own stream and ours. The second figure is the one to hold against
    // our decoder, since both then read the same data.
    auto r = ktest::run("ffmpeg -nostdin -benchmark -threads 1 -f mjpeg -i " + ktest::quote(ff_path) +
                   " -threads 1 -f null -");
    const double ff_dec_fps = frames / ffmpeg_utime(r.output);
    r = ktest::run("ffmpeg -nostdin -benchmark -threads 1 -f mjpeg -i " + ktest::quote(ours_path) +
                   " -threads 1 -f null -");
    const double ff_dec_ours_fps = frames / ffmpeg_utime(r.output);
    // Turns bytes per frame into Mbit/s: 100,000 bytes per frame times 0.00048 are 48 Mbit/s.
    const double mbit = 60.0 * 8 / 1e6;  // at 60 frames/s
    std::printf("%s, %d frames (test picture, noise %d), our quality %d vs ffmpeg -q:v %d\n", tag.c_str(), frames,
                noise, quality, qscale);
    std::printf("  encode  ours 1 thread %7.1f fps | 2 threads %7.1f | %d threads %7.1f || ffmpeg 1 thread %7.1f fps\n",
                enc_fps[0], enc_fps[1], thread_counts[2], enc_fps[2], ff_enc_fps);
    std::printf("  quality ours Y-PSNR %5.2f dB, %6.1f Mbit/s at 60 fps || ffmpeg Y-PSNR %5.2f dB, %6.1f Mbit/s\n", psnr,
                bytes / double(frames) * mbit, ff_psnr, ff_bytes / double(frames) * mbit);
    std::printf("  decode  ours %7.1f fps (planes), %7.1f fps (YUY2) || ffmpeg %7.1f fps (its stream), %7.1f fps (ours)\n",
                dec_fps, dec_yuy2_fps, ff_dec_fps, ff_dec_ours_fps);
    // Shows this size's results before the next size starts, also when the output goes to a pipe
    // or file and would be buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    const int quality = argc > 2 ? std::atoi(argv[2]) : 0;  // 0: match ffmpeg's PSNR
    const int qscale = argc > 3 ? std::atoi(argv[3]) : 4;
    const int noise = argc > 4 ? std::atoi(argv[4]) : 6;  // temporal noise, as from a camera
    ktest::ScratchDir dir("bench-jpeg");
    // quality goes in by value, so with 0 the search is done anew for each size and may settle on
    // different values.
    for (Size s : {Size{1920, 1080}, Size{720, 480}}) run_size(s, frames, quality, qscale, noise, dir);
    return 0;
}
