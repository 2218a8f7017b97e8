/*
 * Media tests use these helpers to make scratch folders, run ffmpeg and ffprobe through the shell,
 * move whole files to and from byte vectors, and draw and compare YUY2 pictures. The ffmpeg and
 * ffprobe wrappers build a command string, pass the path through quote() and hand it to run(),
 * which returns the exit code with the merged output. Only a ScratchDir keeps state between calls:
 * the path of the folder it deletes.
 */
#include "tests/media/support/oracle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace ktest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
    const char* base = std::getenv("KESTREL_TMP");
    fs::path root = base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    // The process id and a random number keep folders with the same tag apart, within one process
    // and between parallel ones.
    path_ = root / ("kt-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // With an error_code, a folder that cannot be removed is left behind instead of throwing a
    // filesystem error out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // The shell has no escape inside single quotes, so the quote closes, an escaped one
        // follows and a new one opens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

CommandResult run(const std::string& command_line) {
    CommandResult result;
    FILE* pipe = ::popen((command_line + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
    // pclose gives a wait status, not an exit code. A shell ended by a signal yields -1, the same
    // as a failed popen.
    const int status = ::pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string probe(const fs::path& file) {
    auto r = run("ffprobe -v error -show_streams -show_format -of default=nw=1 " + quote(file.string()));
    return r.exit_code == 0 ? r.output : std::string();
}

CommandResult decode_check(const fs::path& file) {
    return run("ffmpeg -nostdin -hide_banner -v error -i " + quote(file.string()) + " -f null -");
}

std::vector<uint8_t> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<uint8_t> make_yuy2_pattern(int width, int height, int frame) {
    // 75% colour bars, BT.601 limited range: white yellow cyan green magenta red blue black
    static constexpr uint8_t bars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                           {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                           {35, 212, 114},  {16, 128, 128}};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 2);
    const int box = std::max(8, height / 8);
    // The box moves 7 pixels a frame and wraps before its right edge leaves the picture. At
    // 640x480 the box is 60 wide, so frame 83 gives 581 % 580 = 1.
    const int bx = (frame * 7) % std::max(1, width - box);
    const int by = height / 2 - box / 2;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &out[static_cast<size_t>(y) * width * 2];
        for (int x = 0; x < width; x += 2) {
            const int bar = x * 8 / width;
            uint8_t Y = bars[bar][0], U = bars[bar][1], V = bars[bar][2];
            if (y >= by && y < by + box && x >= bx && x < bx + box) {
                // The ramp runs from 66 to 193, inside limited range, and the frame term shifts
                // its texture as the box moves.
                Y = static_cast<uint8_t>(16 + ((x + y + frame) & 0x7f) + 50);
                U = 128; V = 128;
            }
            // Bytes go Y U Y V, one chroma pair for two pixels, so the width must be even.
            row[x * 2 + 0] = Y;
            row[x * 2 + 1] = U;
            row[x * 2 + 2] = Y;
            row[x * 2 + 3] = V;
        }
    }
    return out;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t count) {
    double se = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    // Zero error would divide by zero below; a count of 0 also ends here.
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / se);
}

double psnr_yuy2_luma(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Frames that cannot be compared score 0, so a minimum-PSNR check fails on them.
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); i += 2) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(a.size() / 2) / se);
}

} // namespace ktest
