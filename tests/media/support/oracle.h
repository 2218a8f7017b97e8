// Test helpers: ffmpeg/ffprobe as an independent reader and writer, scratch
// folders, a YUY2 test picture and picture/sound error measures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ktest {

// A fresh folder under the build's temporary area, removed by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

// Runs a shell command line; the caller quotes its arguments (see quote()).
CommandResult run(const std::string& command_line);
std::string quote(const std::string& text);

// ffprobe -show_streams/-show_format as key=value lines; empty on failure.
std::string probe(const std::filesystem::path& file);
// ffmpeg -v error -i file -f null -: exit code 0 and no text means it decoded cleanly.
CommandResult decode_check(const std::filesystem::path& file);

std::vector<uint8_t> read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// A moving colour-bar picture in YUY2 (limited range), frame n differs from n-1.
std::vector<uint8_t> make_yuy2_pattern(int width, int height, int frame);

// PSNR of two 8-bit planes of equal size; 99 for identical input.
double psnr(const uint8_t* a, const uint8_t* b, size_t count);
// Y-plane PSNR of two YUY2 frames.
double psnr_yuy2_luma(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace ktest
