// The recording decisions that need no graph, and the engine's file helpers
// (output-file check, BMP writing) on real files of the prefix.
#include "src/engine/dscap.h"
#include "src/engine/record_rules.h"
#include "tests/win/engine_record/record_test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

TEST(RecordRules, FormatNamesByCodecType) {
    struct Case {
        int type;
        const wchar_t *audio, *video, *mux;
    } const cases[] = {
        {1, L"MainConcept Layer II Audio Encoder", L"MainConcept MPEG-2 Video Encoder", L"MainConcept MPEG Multiplexer"},
        {2, L"MainConcept AAC Encoder", L"MainConcept AVC/H.264 Video Encoder", L"MainConcept MP4 Multiplexer"},
        {3, L"user audio", L"MainConcept MJPG Video Encoder", L"user mux"},
        {0, L"user audio", L"user video", L"user mux"},
        {7, L"user audio", L"user video", L"user mux"},
        {-1, L"user audio", L"user video", L"user mux"},
    };
    for (const auto& c : cases) {
        const RecFormatNames n = RecFormatFor(c.type, L"user audio", L"user video", L"user mux");
        EXPECT_EQ(n.strAudioEncoder, c.audio) << c.type;
        EXPECT_EQ(n.strVideoEncoder, c.video) << c.type;
        EXPECT_EQ(n.strMuxer, c.mux) << c.type;
    }
}

TEST(RecordRules, FreeSpaceLimit) {
    struct Case {
        long mb;
        bool refused;
    } const cases[] = {{1023, true}, {1024, false}, {-1, false}, {0, true}, {-2, true}, {500000, false}};
    for (const auto& c : cases) EXPECT_EQ(FreeSpaceTooLow(c.mb), c.refused) << c.mb;
    EXPECT_EQ(FreeMBFromBytes(1024ull * 1048576 - 1), 1023);
    EXPECT_EQ(FreeMBFromBytes(1024ull * 1048576), 1024);
    EXPECT_EQ(FreeMBFromBytes(0), 0);
    // 2 PiB: the MiB count no longer fits 31 bits and wraps as the 32-bit value does.
    EXPECT_EQ(FreeMBFromBytes(1ull << 51), static_cast<long>(static_cast<int32_t>(1u << 31)));
}

TEST(RecordRules, MjpegInterlacedFlagByFormat) {
    for (int f = 1; f <= 19; ++f) {
        const bool interlaced = f <= 3 || (f >= 10 && f <= 12);
        EXPECT_EQ(MjpegInterlacedFor(f), interlaced) << f;
    }
    EXPECT_TRUE(MjpegInterlacedFor(99));
    EXPECT_FALSE(MjpegInterlacedFor(5));
    EXPECT_TRUE(MjpegInterlacedFor(11));
}

TEST(RecordRules, RecordTimeText) {
    struct Case {
        double t;
        long mb;
        const wchar_t* text;
    } const cases[] = {
        {0.0, -1, L"00:00:00.000"},
        {1.5, 2048, L"00:00:01.500   (2048 MB)"},
        {3725.042, -1, L"01:02:05.042"},
        {59.9999, 1024, L"00:00:59.999   (1024 MB)"},
        {360000.25, 7, L"100:00:00.250   (7 MB)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRecordTime(c.t, c.mb), c.text) << c.t;
}

TEST(RecordRules, InterleaveTimesIn100ns) {
    EXPECT_EQ(MsTo100ns(100), 1000000);
    EXPECT_EQ(MsTo100ns(0), 0);
    EXPECT_EQ(MsTo100ns(-5), -50000);
    // Formed in 32 bits: 300,000 ms wraps before it is widened.
    EXPECT_EQ(MsTo100ns(300000), static_cast<int64_t>(static_cast<int32_t>(3000000000u)));
}

TEST(RecordRules, FailureMessages) {
    EXPECT_EQ(RecFailureMessageFor(0x50000310), kRecMsgAccessDenied);
    for (uint32_t code : {0x50000100u, 0x50000200u, 0x50000300u, 0x50000320u, 0x50000400u, 0x50001200u,
                          0x50001210u, 0x50001300u, 0x50001400u, 0x50001500u})
        EXPECT_EQ(RecFailureMessageFor(code), kRecMsgFailedFmt) << std::hex << code;
}

// A scratch folder of the prefix, removed with everything in it.
class Scratch : public ::testing::Test {
protected:
    ktest::ScratchDir scratch{L"kestrel_record_files"};
    const std::wstring dir = scratch.path;
    static std::vector<uint8_t> Read(const std::wstring& path) { return ktest::ReadFileBytes(path); }
    static void Write(const std::wstring& path, size_t n, uint8_t fill) {
        std::vector<uint8_t> data(n, fill);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        WriteFile(h, data.data(), static_cast<DWORD>(n), &put, nullptr);
        CloseHandle(h);
    }
};

using BmpFile = Scratch;

TEST_F(BmpFile, ReplacesALongerOlderFileCompletely) {
    CDSCap cap;
    const std::wstring path = dir + L"\\KT_Snap_20120304_050607.bmp";
    Write(path, 100000, 0xAB);  // an older, larger snapshot of the same name
    std::vector<uint8_t> pixels(4 * 2 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(cap.WriteBmpFile(pixels.data(), static_cast<DWORD>(pixels.size()), 4, 2, path.c_str()));
    const std::vector<uint8_t> file = Read(path);
    ASSERT_EQ(file.size(), 54 + pixels.size());  // no stale tail
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[2] | file[3] << 8, static_cast<int>(54 + pixels.size()));
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), pixels);
}

TEST_F(BmpFile, FailuresLeaveNoFile) {
    CDSCap cap;
    uint8_t px[3] = {1, 2, 3};
    const std::wstring missing = dir + L"\\no such folder\\a.bmp";
    EXPECT_FALSE(cap.WriteBmpFile(px, 3, 1, 1, missing.c_str()));
    EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(cap.WriteBmpFile(px, 3, 1, 1, nullptr));
    // A short pixel write (here: the pixels end before the count) is a failure.
    const std::wstring path = dir + L"\\short.bmp";
    EXPECT_FALSE(cap.WriteBmpFile(nullptr, 3, 1, 1, path.c_str()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Scratch, OutputFileCheck) {
    CDSCap cap;
    const std::wstring ok = dir + L"\\KT_Rec_20120304_050607.avi";
    Write(ok, 5000, 1);
    EXPECT_EQ(cap.CheckOutputFile(ok.c_str()), 0u);
    EXPECT_EQ(Read(ok).size(), 0u);  // left behind, empty
    EXPECT_EQ(cap.CheckOutputFile((dir + L"\\missing\\KT_Rec.avi").c_str()),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder in the way of the name cannot be replaced by a file (this holds
    // for every user, root included, where a read-only attribute would not).
    const std::wstring taken = dir + L"\\taken.avi";
    CreateDirectoryW(taken.c_str(), nullptr);
    EXPECT_EQ(cap.CheckOutputFile(taken.c_str()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    RemoveDirectoryW(taken.c_str());
}

} // namespace
