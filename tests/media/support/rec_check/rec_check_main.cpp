// kt_rec_check [--cut] FILE: what a recording of the simulated board holds, as key=value lines.
// ffmpeg decodes the picture and the sound; the frame numbers are read from the picture
// and the beeps found in the sound. Each beep begins a timecode second, so it belongs with
// the frame whose number is a multiple of the timecode rate: the offset is the beep's time
// minus that frame's presentation time. --cut leaves out the last picture (a file cut off
// mid-write). Exit 0 when the file could be read, 2 otherwise.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/media/support/oracle.h"
#include "tests/media/support/rec_check/beep_finder.h"
#include "tests/media/support/rec_check/pattern_reader.h"

namespace {

namespace fs = std::filesystem;

struct Frame {
    double pts = 0;
    std::optional<int64_t> number;
};

struct Sound {
    int rate = 0;
    std::vector<int16_t> samples;
    // Each decoded block: first sample index and its presentation time.
    std::vector<std::pair<size_t, double>> blocks;

    double TimeOf(double sample) const {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), sample,
                                   [](double s, const auto& b) { return s < static_cast<double>(b.first); });
        if (it == blocks.begin()) return 0;
        --it;
        return it->second + (sample - static_cast<double>(it->first)) / rate;
    }
};

// Value of "key:" in a showinfo line (the text up to the next blank).
std::optional<std::string> Field(const std::string& line, const std::string& key) {
    size_t p = line.find(" " + key + ":");
    if (p == std::string::npos) return std::nullopt;
    p += key.size() + 2;
    while (p < line.size() && line[p] == ' ') ++p;
    const size_t end = line.find(' ', p);
    return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

std::vector<std::string> InfoLines(const fs::path& log, const char* filter) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(filter) != std::string::npos && line.find(" n:") != std::string::npos) lines.push_back(line);
    return lines;
}

// Decodes the first video stream to luma planes, reading each frame's number.
bool ReadPicture(const fs::path& file, const fs::path& log, int width, int height, std::vector<Frame>& frames) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -v info -copyts -i " + ktest::quote(file.string()) +
                            " -map 0:v:0 -vf showinfo -fps_mode passthrough -f rawvideo -pix_fmt gray pipe:1 2>" +
                            ktest::quote(log.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    const krec::PatternReader reader(width, height);
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    while (std::fread(plane.data(), 1, plane.size(), pipe) == plane.size()) {
        Frame f;
        f.number = reader.FrameNumber(plane.data());
        frames.push_back(f);
    }
    pclose(pipe);
    const std::vector<std::string> lines = InfoLines(log, "Parsed_showinfo");
    if (lines.size() != frames.size()) {
        std::fprintf(stderr, "kt_rec_check: %zu pictures but %zu timestamps\n", frames.size(), lines.size());
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) frames[i].pts = std::atof(Field(lines[i], "pts_time").value_or("0").c_str());
    return !frames.empty();
}

// Decodes the first audio stream to mono 16-bit samples with the time of each block.
bool ReadSound(const fs::path& file, const fs::path& log, Sound& sound) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -v info -copyts -i " + ktest::quote(file.string()) +
                            " -map 0:a:0 -af ashowinfo -ac 1 -f s16le pipe:1 2>" + ktest::quote(log.string());
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    int16_t buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, sizeof(int16_t), 4096, pipe)) > 0) sound.samples.insert(sound.samples.end(), buf, buf + n);
    pclose(pipe);
    size_t at = 0;
    for (const std::string& line : InfoLines(log, "Parsed_ashowinfo")) {
        const double pts = std::atof(Field(line, "pts_time").value_or("0").c_str());
        sound.rate = std::atoi(Field(line, "rate").value_or("0").c_str());
        sound.blocks.emplace_back(at, pts);
        at += static_cast<size_t>(std::atol(Field(line, "nb_samples").value_or("0").c_str()));
    }
    if (at != sound.samples.size())
        std::fprintf(stderr, "kt_rec_check: %zu samples decoded, %zu announced\n", sound.samples.size(), at);
    return sound.rate > 0 && !sound.samples.empty();
}

std::string Ms(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", seconds * 1000.0);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    const bool cut = argc == 3 && std::string(argv[1]) == "--cut";
    if (argc != 2 && !cut) {
        std::fprintf(stderr, "usage: kt_rec_check [--cut] FILE\n");
        return 2;
    }
    const fs::path file = argv[argc - 1];
    const ktest::CommandResult size =
        ktest::run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                   ktest::quote(file.string()));
    int width = 0, height = 0;
    if (size.exit_code != 0 || std::sscanf(size.output.c_str(), "%d,%d", &width, &height) != 2 || width <= 0 ||
        height <= 0) {
        std::fprintf(stderr, "kt_rec_check: no video stream in %s\n", file.c_str());
        return 2;
    }
    const fs::path log = fs::temp_directory_path() / ("kt_rec_check." + std::to_string(getpid()) + ".log");
    std::vector<Frame> frames;
    Sound sound;
    const bool picture = ReadPicture(file, log, width, height, frames);
    const bool audio = picture && ReadSound(file, log, sound);
    fs::remove(log);
    if (!picture) return 2;
    // A file cut off while it was written may end in a damaged picture: left out.
    if (cut) frames.pop_back();

    // The frame numbers: they rise by one from frame to frame when nothing was lost.
    int undecoded = 0, gaps = 0, repeats = 0;
    const Frame* first = nullptr;
    const Frame* last = nullptr;
    for (const Frame& f : frames) {
        if (!f.number) {
            ++undecoded;
            continue;
        }
        if (last) {
            if (*f.number <= *last->number) ++repeats;
            else gaps += static_cast<int>(*f.number - *last->number - 1);
        }
        if (!first) first = &f;
        last = &f;
    }
    std::printf("width=%d\nheight=%d\nframes=%zu\nundecoded=%d\ngaps=%d\nrepeats=%d\n", width, height,
                frames.size(), undecoded, gaps, repeats);
    if (!first || first == last) return 0;
    std::printf("first_number=%lld\nlast_number=%lld\n", static_cast<long long>(*first->number),
                static_cast<long long>(*last->number));
    // Presentation times against the numbers: the frame time, and how far any frame strays.
    const double frameTime = (last->pts - first->pts) / static_cast<double>(*last->number - *first->number);
    double jitter = 0;
    for (const Frame& f : frames)
        if (f.number)
            jitter = std::max(jitter, std::fabs(f.pts - first->pts -
                                                static_cast<double>(*f.number - *first->number) * frameTime));
    const int tcRate = std::max(1, static_cast<int>(std::lround(1.0 / frameTime)));
    std::printf("frame_ms=%.4f\ntimecode_rate=%d\npts_jitter_ms=%s\nvideo_start=%.6f\nvideo_end=%.6f\n",
                frameTime * 1000.0, tcRate, Ms(jitter).c_str(), frames.front().pts, frames.back().pts + frameTime);
    if (!audio) {
        std::printf("audio=0\n");
        return 0;
    }
    const double audioStart = sound.TimeOf(0);
    const double audioEnd = sound.TimeOf(static_cast<double>(sound.samples.size()));
    std::printf("audio=1\naudio_rate=%d\naudio_start=%.6f\naudio_end=%.6f\n", sound.rate, audioStart, audioEnd);

    // Every beep against the nearest frame that starts a timecode second.
    std::vector<const Frame*> secondStarts;
    for (const Frame& f : frames)
        if (f.number && *f.number % tcRate == 0) secondStarts.push_back(&f);
    int matched = 0, unmatched = 0;
    double worst = 0, total = 0;
    std::vector<bool> heard(secondStarts.size(), false);
    std::string offsets;
    double sumT = 0, sumO = 0, sumTT = 0, sumTO = 0;
    for (double onset : krec::FindBeepOnsets(sound.samples, sound.rate)) {
        const double t = sound.TimeOf(onset);
        size_t best = secondStarts.size();
        for (size_t i = 0; i < secondStarts.size(); ++i)
            if (best == secondStarts.size() || std::fabs(secondStarts[i]->pts - t) < std::fabs(secondStarts[best]->pts - t))
                best = i;
        if (best == secondStarts.size() || std::fabs(secondStarts[best]->pts - t) > 0.5) {
            ++unmatched;
            continue;
        }
        const double offset = t - secondStarts[best]->pts;
        heard[best] = true;
        ++matched;
        total += offset;
        if (std::fabs(offset) > std::fabs(worst)) worst = offset;
        offsets += (offsets.empty() ? "" : ",") + Ms(offset);
        const double at = secondStarts[best]->pts - frames.front().pts;
        sumT += at, sumO += offset, sumTT += at * at, sumTO += at * offset;
    }
    // The offsets as a straight line over the recording: where they start and how they
    // drift (a multiplexer that fits one stream's rate to the other's length makes a drift).
    double start = matched ? sumO / matched : 0, drift = 0;
    const double spread = matched * sumTT - sumT * sumT;
    if (matched >= 2 && spread > 1e-9) {
        drift = (matched * sumTO - sumT * sumO) / spread;
        start = (sumO - drift * sumT) / matched;
    }
    std::printf("offset_at_start_ms=%s\ndrift_ms_per_s=%s\n", Ms(start).c_str(), Ms(drift).c_str());
    // Seconds whose beep should be in the sound (not at its very start or end) but is not.
    int unheard = 0;
    for (size_t i = 0; i < secondStarts.size(); ++i)
        if (!heard[i] && secondStarts[i]->pts > audioStart + 0.025 && secondStarts[i]->pts < audioEnd - 0.04) ++unheard;
    std::printf("beeps=%d\nunmatched_beeps=%d\nunheard_seconds=%d\nworst_offset_ms=%s\nmean_offset_ms=%s\noffsets_ms=%s\n",
                matched, unmatched, unheard, Ms(worst).c_str(), Ms(matched ? total / matched : 0).c_str(),
                offsets.c_str());
    return 0;
}
