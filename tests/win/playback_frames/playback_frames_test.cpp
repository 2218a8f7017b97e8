// The pictures of a playing file: the frame each renderer shows while paused (in
// its snapshot and on the screen), after seeks, 30-second jumps and the rewind at
// the end, and the pace of the numbers while the file runs, for every container
// the program plays. Every picture carries its own frame number: the suite's bar
// coded files (ffmpeg), and recordings of the board's pattern made by the engine.
#include "src/engine/dscap.h"
#include "src/engine/playback_codecs.h"
#include "src/engine/record_rules.h"
#include "tests/win/engine_record/record_test_files.h"
#include "tests/win/playback_frames/frame_reader.h"
#include "tests/win/playback_frames/play_fixture.h"
#include "tests/win/support/stage_tools.h"

#include "board_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace kestrel;
using ktest::BoardTextReader;
using ktest::Picture;
using ktest::Media;
using ktest::PlayFixture;
using ktest::Pump;
using ktest::WaitFor;

// A running file shows the frame of its position, never a later one. The graph's
// position may lead the picture by its start latency (about 0.2 s under Wine,
// whose graph counts from the Run call while its filters start later).
void ExpectRunningFrame(int frame, double position, int rate) {
    EXPECT_LE(frame, position * rate + 2) << "at " << position << " s";
    EXPECT_GE(frame, position * rate - (0.3 * rate + 2)) << "at " << position << " s";
}

// ---- Paused pictures of every renderer kind ---------------------------------------

constexpr int kShortRate = 25;  // bars_short.avi: 4 s, frames 0..99

class PausedPictures : public PlayFixture {};

TEST_F(PausedPictures, SnapshotAndScreenShowTheFrameAtThePosition) {
    for (int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "video kind " << kind);
        ASSERT_TRUE(cap.StartPlayback(view, Media(L"bars_short.avi").c_str(), 0, kind))
            << std::hex << cap.GetLastError();
        EXPECT_EQ(cap.iRndrKind, kind);
        // The size the open command asks for at once, before the first frame is shown.
        long w = 0, h = 0;
        EXPECT_TRUE(cap.GetRenderedImageSize(&w, &h));
        EXPECT_EQ(w, kViewWidth);
        EXPECT_EQ(h, kViewHeight);
        EXPECT_TRUE(cap.FitVideo(kViewWidth, kViewHeight));
        ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
        int last = -1;
        for (long s : {2L, 1L, 3L, 0L}) {
            SCOPED_TRACE(testing::Message() << "paused at " << s << " s");
            ASSERT_TRUE(cap.SeekTo(s));
            int bits = 0;
            const int shown = SettledSnapshot(ktest::ReadBarCode, &bits);
            EXPECT_NEAR(shown, s * kShortRate, 1);
            EXPECT_NE(shown, last);  // the picture changed with the position
            last = shown;
            // The renderer's own format: the stand-ins hold RGB32.
            if (kind != 1) {
                EXPECT_EQ(bits, 32);
            } else {
                EXPECT_TRUE(bits == 16 || bits == 24 || bits == 32) << bits;
            }
            // What the user sees is the same frame.
            EXPECT_TRUE(WaitFor([&] { return ktest::ReadBarCode(ktest::GrabClient(view)) == shown; }, 1500))
                << "the screen shows " << ktest::ReadBarCode(ktest::GrabClient(view));
        }
        // Where the graph can step, a step shows the next frame.
        if (cap.CanFrameStep()) {
            const int before = SettledSnapshot(ktest::ReadBarCode);
            const int steps = owner.steps;
            ASSERT_TRUE(cap.FrameStep(1));
            WaitFor([&] { return owner.steps > steps; }, 3000);
            EXPECT_EQ(SettledSnapshot(ktest::ReadBarCode), before + 1);
        } else {
            EXPECT_FALSE(cap.FrameStep(1));
            std::printf("video kind %d: the graph cannot step frames here; stepping unchecked\n", kind);
        }
        cap.StopPlayback();
        EXPECT_EQ(cap.GetState(), kStateOpen);
    }
}

// ---- 30-second jumps on a long file -------------------------------------------------

constexpr int kLongRate = 10;  // bars_long.avi: 75 s MJPEG, frames 0..749

class LongFile : public PlayFixture {};

// Running parts come first: the windowless renderer stand-ins do not yet pace a
// graph that runs again after a paused seek.
TEST_F(LongFile, JumpsShowTheFrameAtTheNewPosition) {
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"bars_long.avi").c_str(), 0, 2)) << std::hex << cap.GetLastError();
    cap.FitVideo(kViewWidth, kViewHeight);
    long d = 0;
    ASSERT_TRUE(cap.GetPlayDuration(&d));
    ASSERT_EQ(d, 75);
    // A jump while the file runs: the frames go on from the new position.
    Pump(600);
    ASSERT_TRUE(cap.SkipSeconds(true, d));
    Pump(800);
    double at = 0;
    const int running = RunningFrame(ktest::ReadBarCode, &at);
    EXPECT_GE(at, 30.5);
    ExpectRunningFrame(running, at, kLongRate);
    // Paused jumps, clamped to the file.
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
    ASSERT_TRUE(cap.SeekTo(10));
    EXPECT_NEAR(SettledSnapshot(ktest::ReadBarCode), 100, 1);
    const struct {
        bool forward;
        long to;
    } jumps[] = {{true, 40}, {true, 70}, {false, 40}, {false, 10}, {false, 0}, {true, 30}};
    for (const auto& j : jumps) {
        SCOPED_TRACE(testing::Message() << (j.forward ? "forward to " : "back to ") << j.to);
        ASSERT_TRUE(cap.SkipSeconds(j.forward, d));
        EXPECT_EQ(Position(), j.to);
        EXPECT_NEAR(SettledSnapshot(ktest::ReadBarCode), j.to * kLongRate, 1);
    }
    // The end of the file rewinds: paused there, the first frame is shown.
    ASSERT_TRUE(cap.SeekTo(73));
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRun));
    WaitFor([&] { return owner.complete > 0; }, 6000);
    ASSERT_EQ(owner.complete, 1);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRewindStop));
    EXPECT_EQ(Position(), 0);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
    EXPECT_NEAR(SettledSnapshot(ktest::ReadBarCode), 0, 1);
    cap.StopPlayback();
}

// ---- Every container, from recordings of the board ----------------------------------

struct Container {
    const char* name;
    int codecType;    // recording format (DefCodecType); 0 uncompressed AVI
    const wchar_t* extension;
    const PlayCodecSet* decoders;  // hand-wired playback, or none (AVI)
};

const Container kContainers[] = {
    {"AviUncompressed", 0, L".avi", nullptr},
    {"AviMjpeg", 3, L".avi", nullptr},
    {"Mpeg", 1, L".mpg", &kMpegCodecs},
    {"Mp4", 2, L".mp4", &kMp4Codecs},
};

// 576i50: 25 frames a second, the lightest load on the encoders.
constexpr int kRecFormat = 3;
constexpr DWORD kRecordMs = 3000;

// The filter of the class cannot be made: the reason, or "" when it can.
std::string MissingFilter(const CLSID& clsid, const char* role) {
    ComPtr<IBaseFilter> f;
    const HRESULT hr = CreateFilter(clsid, f);
    if (SUCCEEDED(hr)) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%s not registered (0x%08lx)", role, static_cast<unsigned long>(hr));
    return text;
}

class Containers : public PlayFixture, public testing::WithParamInterface<Container> {
protected:
    std::unique_ptr<ktest::ScratchDir> scratch;

    void TearDown() override {
        PlayFixture::TearDown();
        scratch.reset();
    }

    // Records kRecordMs of the board into a new file; "" when the recording
    // filters are missing (the reason in *why).
    std::wstring Record(const Container& c, std::string* why) {
        cap.BuildCatalogues();
        const RecFormatNames n = c.codecType ? RecFormatFor(c.codecType, L"(uncompressed)", L"(uncompressed)", L"AVI Mux")
                                             : RecFormatNames{L"(uncompressed)", L"(uncompressed)", L"AVI Mux"};
        for (const std::wstring* name : {&n.strVideoEncoder, &n.strAudioEncoder})
            if (*name != L"(uncompressed)" && !cap.mapVideoCodecs.count(*name) && !cap.mapAudioCodecs.count(*name)) {
                *why = "encoder not registered: " + std::string(name->begin(), name->end());
                return {};
            }
        if (!cap.mapDSFilters.count(n.strMuxer)) {
            *why = "multiplexer not registered: " + std::string(n.strMuxer.begin(), n.strMuxer.end());
            return {};
        }
        scratch = std::make_unique<ktest::ScratchDir>(L"kestrel_play_frames");
        const std::wstring path = scratch->path + L"\\rec" + c.extension;
        cap.iMjpegQuality = 90;
        cap.bMjpegInterlaced = MjpegInterlacedFor(kRecFormat);
        cap.iAviInterleaveMode = 1;
        cap.iAviInterleaveMs = 100;
        EXPECT_HRESULT_SUCCEEDED(cap.StartPreview(view, kRecFormat, 0, 0, 0, false)) << std::hex << cap.GetLastError();
        const HRESULT hr = cap.StartRecording(view, path.c_str(), kRecFormat, 0, 0, 0, n.strAudioEncoder,
                                              n.strVideoEncoder, n.strMuxer, false, 0);
        EXPECT_HRESULT_SUCCEEDED(hr) << std::hex << cap.GetLastError();
        if (FAILED(hr)) return {};
        Pump(kRecordMs);
        cap.StopPreview(true);
        return path;
    }
};

TEST_P(Containers, FramesFollowTheRecording) {
    const Container& c = GetParam();
    if (c.decoders) {
        for (const std::string& why : {MissingFilter(c.decoders->clsidDemux, "demultiplexer"),
                                       MissingFilter(c.decoders->clsidVidDec, "video decoder"),
                                       MissingFilter(c.decoders->clsidAudDec, "audio decoder")})
            if (!why.empty()) GTEST_SKIP() << "decoder not registered: " << why;
    }
    ktest::Ktboard(L"0 signal " + std::to_wstring(kRecFormat));
    std::string why;
    const std::wstring path = Record(c, &why);
    if (path.empty() && !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(path.empty());
    const kboard::BoardFormat& f = *kboard::FormatByIndex(kRecFormat);
    const int rate = f.rateNum / f.rateDen;
    const BoardTextReader reader(f.name, f.width, f.height, kboard::FrameDuration(f));
    auto read = [&](const Picture& p) { return static_cast<int>(reader.Read(p)); };

    // A windowless renderer (its picture can be taken while running); the running
    // part first, as in the long file's test.
    ASSERT_TRUE(cap.StartPlayback(view, path.c_str(), 0, 2)) << std::hex << cap.GetLastError();
    long w = 0, h = 0;
    EXPECT_TRUE(cap.GetRenderedImageSize(&w, &h));
    EXPECT_EQ(w, f.width);
    EXPECT_EQ(h, f.height);
    cap.FitVideo(kViewWidth, kViewHeight);
    cap.ConfigureVidProc(false);
    long d = 0;
    ASSERT_TRUE(cap.GetPlayDuration(&d));
    EXPECT_GE(d, 2);

    // Running: two pictures a second apart, and VidProc's frame where the picture
    // passes it (the hand-wired graphs).
    Pump(400);
    double at1 = 0, at2 = 0, atDevice = 0;
    const int n1 = RunningFrame(read, &at1);
    Pump(1000);
    const int n2 = RunningFrame(read, &at2);
    const bool vidProc = VidProcInPath();
    const int device = DeviceFrame(read, &atDevice);
    if (!vidProc) {
        EXPECT_EQ(device, -1) << "no frame without VidProc in the picture's path";
    }

    // Paused seeks: the frame at each position, counted from the first one.
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
    ASSERT_TRUE(cap.SeekTo(0));
    const int first = SettledSnapshot(read);
    ASSERT_GE(first, 0) << "the first frame's number cannot be read";
    for (long s : {2L, 1L}) {
        SCOPED_TRACE(testing::Message() << "paused at " << s << " s");
        ASSERT_TRUE(cap.SeekTo(s));
        EXPECT_NEAR(SettledSnapshot(read), first + s * rate, 1);
    }
    ASSERT_TRUE(cap.SkipSeconds(false, d));
    EXPECT_NEAR(SettledSnapshot(read), first, 1);

    // The running numbers followed the position and grew at the file's rate.
    ExpectRunningFrame(n1 - first, at1, rate);
    ExpectRunningFrame(n2 - first, at2, rate);
    EXPECT_NEAR(n2 - n1, (at2 - at1) * rate, 3);
    EXPECT_GT(n2, n1);
    if (vidProc) {
        ExpectRunningFrame(device - first, atDevice, rate);
    }

    // The end rewinds; paused there, the first frame is shown again.
    ASSERT_TRUE(cap.SeekTo(d - 1));
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRun));
    WaitFor([&] { return owner.complete > 0; }, 6000);
    ASSERT_EQ(owner.complete, 1);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRewindStop));
    EXPECT_EQ(Position(), 0);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
    EXPECT_NEAR(SettledSnapshot(read), first, 1);
    cap.StopPlayback();
}

INSTANTIATE_TEST_SUITE_P(EveryContainer, Containers, testing::ValuesIn(kContainers),
                         [](const testing::TestParamInfo<Container>& i) { return std::string(i.param.name); });

} // namespace
