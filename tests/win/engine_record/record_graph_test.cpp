// Snapshots and recordings on the simulated board: the snapshot's pixels against
// the conversion of the frame the board delivered, the recording's failure codes
// and, with the platform's AVI Mux and File Writer in the test prefix, recordings.
#include "src/engine/dscap.h"
#include "src/engine/engine_errors.h"
#include "src/engine/platform_guids.h"
#include "src/engine/record_rules.h"
#include "src/engine/yuv_convert.h"
#include "tests/win/support/stage_tools.h"
#include "tests/win/engine_record/record_test_files.h"

#include "board_formats.h"
#include "test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kestrel;
using ktest::Ktboard;
using ktest::ReadFileBytes;

// The tests ask the engine for its state directly, so the notifications go nowhere.
class NullOwner : public IEngineOwner {
public:
    void OnEngineStateChanged() override {}
};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Returns a set so that tests can compare the graph's contents without regard to the order of
// enumeration. A null graph or a failed enumeration gives an empty set.
std::set<std::wstring> FilterNames(IGraphBuilder* g) {
    std::set<std::wstring> names;
    ComPtr<IEnumFilters> e;
    if (!g || FAILED(g->EnumFilters(&e))) return names;
    ComPtr<IBaseFilter> f;
    // ReleaseAndGetAddressOf drops the previous filter before Next overwrites the pointer; a plain
    // address would leak one reference for each filter.
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo hands out a counted reference to the graph. Without this release the
        // graph would outlive the engine that owns it.
        if (info.pGraph) info.pGraph->Release();
        names.insert(info.achName);
    }
    return names;
}

// True when the class is served by one of our stand-ins (a .ax of the test
// prefix) rather than by Wine's built-in DLL.
bool ServedByStandIn(const GUID& clsid) {
    // A GUID in text form takes 38 characters and a terminator, so 64 is ample.
    wchar_t text[64];
    StringFromGUID2(clsid, text, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
    wchar_t path[MAX_PATH] = {};
    // RegQueryValueW counts this size in bytes, not characters.
    LONG size = sizeof(path);
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &size) != ERROR_SUCCESS) return false;
    const std::wstring p = path;
    // Compares the last three characters without regard to case. The length check comes first
    // because the pointer arithmetic would otherwise start before the string.
    return p.size() > 3 && _wcsicmp(p.c_str() + p.size() - 3, L".ax") == 0;
}

// Wine's AVI Mux and File Writer cannot record (the stand-ins can).
bool PlatformMuxPresent() { return ServedByStandIn(CLSID_AviDest) && ServedByStandIn(CLSID_FileWriter); }

// Gives each test a freshly installed simulated board, a visible frame window with a child to
// render into, and a scratch folder. Tests make their own CDSCap and call Shutdown on it before
// TearDown removes the windows and the board beneath it.
class Board : public ::testing::Test {
protected:
    NullOwner owner;
    HWND frame = nullptr, view = nullptr;
    std::unique_ptr<ktest::ScratchDir> scratch;
    std::wstring dir;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The board has to be installed before Open can find a device.
        Ktboard(L"install 1");
        frame = CreateWindowExW(0, L"STATIC", L"record test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 680, 420,
                                nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, frame, nullptr, nullptr,
                               nullptr);
        scratch = std::make_unique<ktest::ScratchDir>(L"kestrel_record_graph");
        dir = scratch->path;
    }
    void TearDown() override {
        // Destroying the frame destroys its child window view as well.
        DestroyWindow(frame);
        scratch.reset();
        Ktboard(L"install 0");
        CoUninitialize();
    }
    // Must return void, because ASSERT_TRUE leaves the function with a plain return. Setup comes
    // first, as it hands over the owner and the window before the device is opened.
    void Open(CDSCap& cap) {
        cap.Setup(&owner, frame, 0);
        ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
        cap.BuildCatalogues();
    }
    // Keeps this thread's messages moving while the graph runs; the short sleep leaves the
    // processor to the streaming threads.
    static void Pump(DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        while (GetTickCount() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(5);
        }
    }
};

// The board's picture of format index f, frame n, as the snapshot must store it.
std::vector<uint8_t> ExpectedBmpPixels(const kboard::BoardFormat& f, int64_t n) {
    kboard::TestPattern pattern;
    pattern.Configure(f.width, f.height, f.height > 576, kboard::FrameDuration(f));
    // YUY2 takes two bytes a pixel, hence also the row stride of width * 2 below.
    std::vector<uint8_t> yuv(static_cast<size_t>(f.width) * f.height * 2);
    pattern.Render(yuv.data(), f.width * 2, n, f.interlaced, f.name);
    std::vector<uint8_t> bgr(static_cast<size_t>(f.width) * f.height * 3);
    // Uses the plain reference conversion, so the snapshot is checked against something other than
    // the engine's fast path. The conversion also turns the picture upside down, which matches a
    // bitmap's bottom-up rows, so the result can be compared byte for byte.
    ConvertYuvToBgrReference(kYuvYuy2, yuv.data(), bgr.data(), f.width, f.height);
    return bgr;
}

TEST_F(Board, SnapshotIsTheConvertedBoardFrame) {
    // 720 wide takes the first coefficient set, 1280 the second.
    for (int index : {5, 9}) {
        const kboard::BoardFormat& f = *kboard::FormatByIndex(index);
        SCOPED_TRACE(f.name);
        // The signal is switched on before the preview starts, in the same format that the preview
        // asks for.
        Ktboard(L"0 signal " + std::to_wstring(index));
        CDSCap cap;
        Open(cap);
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, index, 0, 0, 0, false)) << std::hex << cap.GetLastError();
        // Gives the board time to deliver frames, since a snapshot needs one to grab.
        Pump(300);
        const std::wstring path = dir + L"\\KT_Snap_" + std::to_wstring(index) + L".bmp";
        ASSERT_TRUE(cap.SnapshotFromDevice(path.c_str()));
        double seconds = 0;
        LONG delivered = 0, dropped = 0;
        ASSERT_TRUE(cap.GetCaptureTime(&seconds, &delivered, &dropped));
        cap.Shutdown();

        const std::vector<uint8_t> file = ReadFileBytes(path);
        // No row padding is added: 720 * 3 = 2160 and 1280 * 3 = 3840 are both multiples of the
        // four bytes a bitmap row is aligned to.
        const size_t pixels = static_cast<size_t>(f.width) * f.height * 3;
        ASSERT_EQ(file.size(), 54 + pixels);
        EXPECT_EQ(Le32(&file[2]), 54 + pixels);
        EXPECT_EQ(Le32(&file[18]), static_cast<uint32_t>(f.width));
        EXPECT_EQ(Le32(&file[22]), static_cast<uint32_t>(f.height));
        EXPECT_EQ(file[28], 24);
        // The grabbed frame is one the board delivered before the capture time was read.
        const int64_t last = static_cast<int64_t>(seconds * f.rateNum / f.rateDen) + 2;
        // The snapshot doesn't say which frame it holds, so each number from 0 to last is rendered
        // until one matches. At 60 frames per second, 0.5 seconds gives last = 30 + 2 = 32, the 2
        // being slack for rounding and for a frame just under way.
        int64_t match = -1;
        for (int64_t n = 0; n <= last && match < 0; ++n) {
            const std::vector<uint8_t> bgr = ExpectedBmpPixels(f, n);
            if (std::equal(bgr.begin(), bgr.end(), file.begin() + 54)) match = n;
        }
        EXPECT_GE(match, 0) << "no board frame up to " << last << " converts to the snapshot";
    }
}

// Neither an open device nor the no-signal picture has a board frame to give, so each attempt must
// fail.
TEST_F(Board, NoSnapshotWithoutPreview) {
    CDSCap cap;
    Open(cap);
    const std::wstring path = dir + L"\\idle.bmp";
    EXPECT_FALSE(cap.SnapshotFromDevice(path.c_str()));  // state 2
    EXPECT_FALSE(cap.SnapshotFromRenderer(path.c_str()));
    ASSERT_TRUE(cap.StartNoSignal());
    EXPECT_FALSE(cap.SnapshotFromDevice(path.c_str()));  // state 3
    // A refused snapshot must not leave an empty file behind.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    cap.Shutdown();
}

// Each case stops StartRecording at a different point, and afterwards the engine must be back in
// the open state with a usable device. The three share one CDSCap, so leftovers from one failure
// would disturb the next.
TEST_F(Board, RecordingFailuresTearTheGraphDown) {
    const std::wstring taken = dir + L"\\taken.avi";
    // A folder with the recording's name makes creating the file fail with access denied, while
    // the path under "missing" fails because its parent folder doesn't exist.
    CreateDirectoryW(taken.c_str(), nullptr);
    struct Case {
        std::wstring path, mux;
        DWORD code;
    } const cases[] = {
        {dir + L"\\a.avi", L"No Such Multiplexer", err::kRecNoMuxer},
        {dir + L"\\missing\\a.avi", L"AVI Mux", err::kRecCreateFile},
        {taken, L"AVI Mux", err::kRecAccessDenied},
    };
    Ktboard(L"0 signal 5");
    CDSCap cap;
    Open(cap);
    // Without a catalogued AVI Mux the second and third cases could fail for want of a multiplexer
    // and never get as far as the file.
    ASSERT_TRUE(cap.mapDSFilters.count(L"AVI Mux"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // The preview is started anew in each case, because the failed recording before it tore
        // the graph down.
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 5, 0, 1, 0, false));
        EXPECT_TRUE(FAILED(cap.StartRecording(view, c.path.c_str(), 5, 0, 1, 0, L"no audio encoder",
                                              L"no video encoder", c.mux, false, 0)));
        EXPECT_EQ(cap.GetLastError(), c.code);
        EXPECT_EQ(cap.GetState(), kStateOpen);
        // Only the crossbar and the capture filter may remain, the two that belong to the open
        // device.
        EXPECT_EQ(FilterNames(cap.pGraph.Get()), (std::set<std::wstring>{L"Kestrel Xbar 0", L"Kestrel Capture 0"}));
        EXPECT_FALSE(cap.pMuxFilter);
    }
    cap.Shutdown();
}

// One way into a recording: from a running preview or from the no-signal picture, with the audio
// and video renderer kinds to use.
struct RecordCase {
    bool fromNoSignal;
    int audio, video;
};

TEST_F(Board, RecordsAnAviWhilePreviewing) {
    if (!PlatformMuxPresent()) GTEST_SKIP() << "the platform AVI Mux and File Writer are not registered";
    // The second case has no renderer kind set for sound or picture, and the third starts
    // recording without a preview before it.
    const RecordCase cases[] = {{false, 1, 2}, {false, 0, 0}, {true, 1, 0}};
    Ktboard(L"0 signal 5");
    CDSCap cap;
    Open(cap);
    cap.iAviInterleaveMode = 1;
    cap.iAviInterleaveMs = 100;
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "audio " << c.audio << " video " << c.video << " no-signal "
                                        << c.fromNoSignal);
        if (c.fromNoSignal) ASSERT_TRUE(cap.StartNoSignal());
        else ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 5, 0, c.audio, c.video, false));
        // Each case writes its own file, so an earlier recording can't satisfy a later check.
        const std::wstring path = dir + L"\\rec" + std::to_wstring(i++) + L".avi";
        const HRESULT hr = cap.StartRecording(view, path.c_str(), 5, 0, c.audio, c.video, L"(uncompressed)",
                                              L"(uncompressed)", L"AVI Mux", false, 0);
        ASSERT_HRESULT_SUCCEEDED(hr) << std::hex << cap.GetLastError();
        EXPECT_EQ(cap.GetState(), kStateRecording);
        ASSERT_TRUE(cap.pMuxFilter);
        ComPtr<IConfigInterleaving> interleaving;
        ASSERT_HRESULT_SUCCEEDED(cap.pMuxFilter.As(&interleaving));
        // Seeded with values other than the expected ones, so the checks below pass only if the
        // multiplexer really filled them in.
        REFERENCE_TIME interleave = 0, preroll = -1;
        InterleavingMode mode = INTERLEAVE_NONE;
        // The settings are compared only where the multiplexer can report them; a failing getter
        // isn't an error here.
        if (SUCCEEDED(interleaving->get_Interleaving(&interleave, &preroll))) {
            // Reference time counts in units of 100 ns, so 100 ms is 100 * 10,000 = 1,000,000.
            EXPECT_EQ(interleave, 1000000);  // 100 ms
            EXPECT_EQ(preroll, 0);
        }
        if (SUCCEEDED(interleaving->get_Mode(&mode))) {
            EXPECT_EQ(mode, INTERLEAVE_CAPTURE);
        }
        Pump(1000);
        double seconds = 0;
        LONG delivered = 0, dropped = 0;
        EXPECT_TRUE(cap.GetCaptureTime(&seconds, &delivered, &dropped));
        EXPECT_GT(seconds, 0.5);
        // Ends the recording as well as the preview. The file is read only after this, once the
        // multiplexer has finished it and the filters have let go of it.
        cap.StopPreview(true);
        EXPECT_EQ(cap.GetState(), kStateOpen);
        EXPECT_FALSE(cap.pMuxFilter);
        EXPECT_EQ(FilterNames(cap.pGraph.Get()), (std::set<std::wstring>{L"Kestrel Xbar 0", L"Kestrel Capture 0"}));
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // Ten uncompressed 720x480 frames at two bytes a pixel are 6,912,000 bytes; a second of
        // recording must exceed that, which rules out a file with headers only.
        ASSERT_GT(file.size(), 720u * 480 * 2 * 10);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        // A RIFF file has a four-byte size after its tag, so the form type starts at offset 8.
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "AVI ");
        // The sound is in the file even when no audio renderer plays it.
        const std::string header(file.begin(), file.begin() + std::min<size_t>(file.size(), 1 << 20));
        // "auds" is the type an AVI stream header gives to sound. The search covers at most the
        // first 1 MiB, where the headers are, and the min keeps a shorter file within its bounds.
        EXPECT_NE(header.find("auds"), std::string::npos);
    }
    cap.Shutdown();
}

// The outside codec formats, each once its encoders and multiplexer are
// registered: the file begins as its container does.
TEST_F(Board, RecordsEachCodecFormatOnceItsFiltersAreInstalled) {
    struct Case {
        int type;
        // The MPEG mark begins with zero bytes, so it is built with an explicit length; otherwise
        // the string would end up empty and match any file.
        std::string magic;
        // An MP4 file opens with the four-byte size of its first box, so "ftyp" comes at offset 4.
        size_t offset;
    } const cases[] = {
        {1, std::string("\x00\x00\x01\xba", 4), 0},
        {2, "ftyp", 4},
        {3, "RIFF", 0},
    };
    Ktboard(L"0 signal 5");
    CDSCap cap;
    Open(cap);
    int ran = 0;
    for (const auto& c : cases) {
        const RecFormatNames n = RecFormatFor(c.type, L"(uncompressed)", L"(uncompressed)", L"AVI Mux");
        if (!cap.mapVideoCodecs.count(n.strVideoEncoder) || !cap.mapDSFilters.count(n.strMuxer) ||
            (c.type != 3 && !cap.mapAudioCodecs.count(n.strAudioEncoder)) || (c.type == 3 && !PlatformMuxPresent()))
            continue;
        SCOPED_TRACE(testing::Message() << "DefCodecType " << c.type);
        ++ran;
        // Set for every type before the recording starts, although only a Motion JPEG encoder has
        // a use for them.
        cap.iMjpegQuality = 80;
        cap.bMjpegInterlaced = MjpegInterlacedFor(5);
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 5, 0, 1, 0, false));
        // The name has no extension: the container follows from the multiplexer passed to
        // StartRecording.
        const std::wstring path = dir + L"\\fmt" + std::to_wstring(c.type);
        const HRESULT hr = cap.StartRecording(view, path.c_str(), 5, 0, 1, 0, n.strAudioEncoder,
                                              n.strVideoEncoder, n.strMuxer, false, 0);
        ASSERT_HRESULT_SUCCEEDED(hr) << std::hex << cap.GetLastError();
        EXPECT_TRUE(cap.pVidEncoder);
        Pump(1000);
        cap.StopPreview(true);
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // The size is asserted first, because the iterators in the next check would otherwise run
        // past the end of a short file.
        ASSERT_GT(file.size(), c.offset + c.magic.size());
        EXPECT_EQ(std::string(file.begin() + c.offset, file.begin() + c.offset + c.magic.size()), c.magic);
    }
    cap.Shutdown();
    // Reports a skip only when no case ran at all, so that an empty run doesn't look like a pass.
    if (!ran) GTEST_SKIP() << "no codec filters registered";
}

// The renderer's image, in the renderer's own pixel format, for each renderer
// kind whose stand-in is registered. Wine's own VMR7 has no GetCurrentImage:
// there the snapshot fails before any file is made.
TEST_F(Board, SnapshotFromEachRenderer) {
    const struct {
        int kind;
        GUID clsid;
    } kinds[] = {{1, CLSID_OverlayMixer}, {2, CLSID_VideoMixingRenderer}, {3, CLSID_VideoMixingRenderer9},
                 {4, kClsidEnhancedVideoRenderer}};
    Ktboard(L"0 signal 5");
    CDSCap cap;
    Open(cap);
    for (const auto& k : kinds) {
        const bool standIn = ServedByStandIn(k.clsid);
        if (!standIn && k.kind != 2) continue;
        SCOPED_TRACE(testing::Message() << "video kind " << k.kind << (standIn ? " (stand-in)" : " (Wine's)"));
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 5, 0, 0, k.kind, false)) << std::hex << cap.GetLastError();
        Pump(500);
        // The classic Video Renderer gives its image only while paused, as in a
        // paused playback.
        if (k.kind == 1) {
            // Pausing comes after the half second of running, so frames have already reached the
            // renderer, and the pump gives the pause time to take effect.
            cap.pMediaControl->Pause();
            Pump(200);
        }
        const std::wstring path = dir + L"\\rndr" + std::to_wstring(k.kind) + L".bmp";
        const bool ok = cap.SnapshotFromRenderer(path.c_str());
        const std::vector<uint8_t> file = ReadFileBytes(path);
        // Wine's classic Video Renderer (behind the Overlay Mixer stand-in) holds
        // no image of a paused live graph; it gives one in a paused playback.
        if (!standIn || (k.kind == 1 && !ok)) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
            continue;
        }
        EXPECT_TRUE(ok);
        // EXPECT_TRUE lets the test go on after a failure, so this guard keeps the header reads
        // below within the file.
        if (!ok || file.size() < 54) continue;
        // Both are read as signed, since a bitmap with its top row first stores a negative height.
        const int32_t w = static_cast<int32_t>(Le32(&file[18])), h = static_cast<int32_t>(Le32(&file[22]));
        const int bits = file[28];
        EXPECT_GT(w, 0);
        EXPECT_TRUE(bits == 16 || bits == 24 || bits == 32) << bits;
        // The absolute height covers both row orders: 720 by -480 at 16 bits gives 54 + 720 * 480
        // * 2 = 691,254 bytes.
        EXPECT_EQ(file.size(), 54u + static_cast<size_t>(w) * std::abs(h) * (bits / 8));
        EXPECT_EQ(Le32(&file[2]), file.size());
    }
    cap.Shutdown();
}

} // namespace
