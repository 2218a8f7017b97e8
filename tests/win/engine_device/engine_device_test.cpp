// Device discovery and the signal reads of the engine against the simulated
// board, driven through ktboard.
#include "src/engine/device_discovery.h"
#include "src/engine/dscap.h"
#include "src/engine/format_table.h"
#include "tests/win/support/stage_tools.h"

#include "interfaces/board.h"

#include <dbt.h>
#include <gtest/gtest.h>

namespace {

using namespace kestrel;
using ktest::Ktboard;

class BoardEnv : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // One installed board is the starting point for each test, and TearDown restores it,
        // because some tests change the number of boards or unplug one.
        Ktboard(L"install 1");
    }
    void TearDown() override {
        Ktboard(L"install 1");
        CoUninitialize();
    }
    // A graph holding board 0's filters, opened the way the engine opens them.
    void OpenBoard(CDSCap& cap, int index = 0) {
        // The graph comes first, because FindDevice places the board's filters in it. The two
        // interfaces taken from the capture filter afterwards are the ones the signal reads need.
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_PPV_ARGS(&cap.pGraph)));
        cap.iDeviceIndex = index;
        ASSERT_TRUE(cap.FindDevice()) << std::hex << cap.GetLastError();
        ASSERT_HRESULT_SUCCEEDED(cap.pCapFilter->QueryInterface(
            IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(cap.pVidDecoder.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(cap.pCapFilter->QueryInterface(
            IID_IKsPropertySet, reinterpret_cast<void**>(cap.pBoardProps.GetAddressOf())));
    }
};

TEST_F(BoardEnv, CountDevicesCountsBoardsFromZero) {
    // The order makes the count fall as well as rise and pass through none. Starting from -1 shows
    // that zero is really written, and that having no board still counts as success.
    for (int n : {2, 0, 4, 1}) {
        Ktboard(L"install " + std::to_wstring(n));
        int count = -1;
        EXPECT_TRUE(CountDevices(&count));
        EXPECT_EQ(count, n);
    }
}

TEST_F(BoardEnv, FindDeviceByIndexAndItsFailureCodes) {
    {
        CDSCap cap;
        OpenBoard(cap);
        ComPtr<IBaseFilter> f;
        EXPECT_HRESULT_SUCCEEDED(cap.pGraph->FindFilterByName(L"Kestrel Xbar 0", &f));
        EXPECT_HRESULT_SUCCEEDED(cap.pGraph->FindFilterByName(L"Kestrel Capture 0", &f));
    }
    CDSCap missing;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(&missing.pGraph)));
    // One board is installed, so index 0 is the valid one and 2 finds nothing. The failure has its
    // own code and leaves the capture filter unset.
    missing.iDeviceIndex = 2;
    EXPECT_FALSE(missing.FindDevice());
    EXPECT_EQ(missing.GetLastError(), 0x10000300u);
    EXPECT_FALSE(missing.pCapFilter);
}

TEST_F(BoardEnv, PresenceFollowsPlugAndUnplug) {
    using namespace kestrel_board;
    EXPECT_TRUE(DevicePresent(kDeviceDescription, kCaptureInterfaceClass));
    EXPECT_TRUE(DevicePresent(L"larkspur KESTREL capture", kCaptureInterfaceClass));
    Ktboard(L"0 unplug");
    EXPECT_FALSE(DevicePresent(kDeviceDescription, kCaptureInterfaceClass));
    Ktboard(L"0 plug");
    EXPECT_TRUE(DevicePresent(kDeviceDescription, kCaptureInterfaceClass));
    EXPECT_FALSE(DevicePresent(L"Some Other Device", kCaptureInterfaceClass));
    // A class string that is no GUID must answer false, even though the board is present.
    EXPECT_FALSE(DevicePresent(kDeviceDescription, L"not-a-guid"));
}

TEST(DeviceChange, OnlyANodeChangeWithTheBoardGoneCounts) {
    // DBT_DEVNODES_CHANGED does not say which device changed, so the caller passes in what it
    // knows. Loss is reported when both flags are false; either flag set, or another event, means
    // no loss.
    EXPECT_TRUE(DeviceChangeMeansLoss(DBT_DEVNODES_CHANGED, false, false));
    EXPECT_FALSE(DeviceChangeMeansLoss(DBT_DEVNODES_CHANGED, true, false));
    EXPECT_FALSE(DeviceChangeMeansLoss(DBT_DEVNODES_CHANGED, false, true));
    EXPECT_FALSE(DeviceChangeMeansLoss(DBT_DEVICEARRIVAL, false, false));
    // The wanted text may sit inside a longer description and differ in case: here it has a prefix
    // and a number around it.
    EXPECT_TRUE(DescriptionContains(L"ROOT: LARKSPUR Kestrel Capture Device (2)",
                                    L"Larkspur Kestrel Capture Device"));
}

TEST_F(BoardEnv, FormatAndAudioReadsFollowTheBoard) {
    CDSCap cap;
    OpenBoard(cap);
    struct Case {
        const wchar_t* command;
        int format;
    } const cases[] = {
        {L"0 signal 16", 16}, {L"0 signal 3", 3}, {L"0 signal code:1080", 99},
        {L"0 signal off", 0}, {L"0 signal 11", 11},
    };
    // One open device is read through all the signal changes, so a value cached from an earlier
    // read would show up. A code without a format of its own reads as 99 and a missing signal as
    // 0.
    for (const auto& c : cases) {
        Ktboard(c.command);
        EXPECT_EQ(cap.ReadInputFormat(), c.format) << c.command;
    }
    for (int rate : {1, 2, 3}) {
        Ktboard(L"0 audio " + std::to_wstring(rate));
        EXPECT_EQ(cap.ReadAudioRate(), rate);
    }
    Ktboard(L"0 trigger 5");
    LONG trigger = 0;
    EXPECT_TRUE(cap.ReadExtControl(&trigger));
    EXPECT_EQ(trigger, 5);
    LONG id = 0;
    EXPECT_TRUE(cap.ReadBoardId(&id));
    EXPECT_NE(id, 0);
}

TEST_F(BoardEnv, ReadsWithoutTheBoardInterfacesReportNothing) {
    // This object has no graph, filter or interface. The reads answer 0 or false, and the 7 checks
    // that a failed read leaves the caller's variable alone.
    CDSCap cap;
    EXPECT_EQ(cap.ReadInputFormat(), 0);
    EXPECT_EQ(cap.ReadAudioRate(), 0);
    LONG v = 7;
    EXPECT_FALSE(cap.ReadExtControl(&v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(cap.SetAudioBit(0));
    EXPECT_FALSE(cap.SelectInput(0));
}

TEST_F(BoardEnv, CaptureFormatAndRateAreApplied) {
    CDSCap cap;
    OpenBoard(cap);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
    ASSERT_HRESULT_SUCCEEDED(builder->SetFiltergraph(cap.pGraph.Get()));
    ComPtr<IAMStreamConfig> config;
    ASSERT_HRESULT_SUCCEEDED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                                    cap.pCapFilter.Get(), IID_IAMStreamConfig,
                                                    reinterpret_cast<void**>(config.GetAddressOf())));
    const auto& f = GetInputFormat(3);  // 576i50
    EXPECT_TRUE(cap.SetCaptureFormat(config.Get(), f.iWidth, f.iHeight));
    // Set after the size. The checks below read the format once, after both calls, so they also
    // show that setting the rate keeps the size.
    EXPECT_TRUE(cap.SetFrameRate(config.Get(), f.dFps));
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_HRESULT_SUCCEEDED(config->GetFormat(&mt));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 720);
    EXPECT_EQ(vih->bmiHeader.biHeight, 576);
    // The code of YUY2 with its first letter in the lowest byte. Two bytes per pixel make the
    // image 720 * 576 * 2 = 829440 bytes, and 400000 units of 100 ns are 25 frames per second.
    EXPECT_EQ(vih->bmiHeader.biCompression, 0x32595559u);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 720u * 576 * 2);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    // GetFormat hands over a type allocated for the caller. The format block is a separate
    // allocation and has to be freed before the structure that points to it.
    if (mt->cbFormat) CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
    EXPECT_TRUE(cap.SetAudioBit(0));
    EXPECT_TRUE(cap.SetAudioBit(2));
}

TEST_F(BoardEnv, SelectInputRoutesTheCrossbar) {
    CDSCap cap;
    OpenBoard(cap);
    ComPtr<IAMCrossbar> xbar;
    ASSERT_HRESULT_SUCCEEDED(cap.pXbarFilter.As(&xbar));
    // Going to 1 and then back to 0 makes the second round move the route, so a call that does
    // nothing cannot pass.
    for (int input : {1, 0}) {
        EXPECT_TRUE(cap.SelectInput(input));
        EXPECT_EQ(cap.GetInputSel(), input);
        long from = -1;
        ASSERT_HRESULT_SUCCEEDED(xbar->get_IsRoutedTo(0, &from));
        EXPECT_EQ(from, input);
        ASSERT_HRESULT_SUCCEEDED(xbar->get_IsRoutedTo(1, &from));
        // The second output follows the selection two pins further on: input 1 routes pins 1 and
        // 3, input 0 routes pins 0 and 2.
        EXPECT_EQ(from, input + 2);
    }
}

} // namespace
