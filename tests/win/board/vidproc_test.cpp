/*
 * Streams the board's picture through the VidProc filter into a sink and checks the frames that
 * its grab interface copies out. The fixture connects capture, VidProc and sink; a test then
 * selects a signal with ktboard, sets deinterlacing and calls Grab. MatchingFrame identifies the
 * result by drawing numbered frames with the same pattern code and comparing every byte. The
 * contract test at the end needs no graph and calls the interface through its raw vtable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board.h"
#include "board_formats.h"
#include "board_support.h"
#include "test_pattern.h"

using namespace boardtest;

namespace {

// These set the capture format and are also used to redraw the expected frames, so both sides must
// keep the same values for the byte comparison to work.
constexpr int kW = 320, kH = 240;
constexpr REFERENCE_TIME kAvg = 333333;

class VidProc : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(Ktboard(L"install 1").exitCode, 0u);
    ASSERT_HRESULT_SUCCEEDED(g.Build());
    ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(kW, kH, kAvg));
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(kestrel_board::kVidProcClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&vidproc)));
    ASSERT_HRESULT_SUCCEEDED(g.Add(vidproc.Get(), L"VidProc"));
    ASSERT_HRESULT_SUCCEEDED(g.Connect(FindPinByCategory(g.capture.Get(), PIN_CATEGORY_CAPTURE).Get(),
                                       FindPin(vidproc.Get(), kestrel_board::kVidProcInPin).Get()));
    sink = MakeSink(MEDIATYPE_Video, nullptr);
    ASSERT_HRESULT_SUCCEEDED(g.Add(sink.Get(), L"Sink"));
    ASSERT_HRESULT_SUCCEEDED(
        g.Connect(FindPin(vidproc.Get(), kestrel_board::kVidProcOutPin).Get(), FindPin(sink.Get(), L"In").Get()));
    ASSERT_HRESULT_SUCCEEDED(vidproc.As(&control));
  }

  // Only the deinterlace mode varies between tests. A failed assertion returns from this helper
  // alone, and the calling test goes on.
  void Configure(LONG deinterlace) {
    const LONG values[16] = {600, 300, 625, 73, 100, 4, 15, 900, 103, 105, 106, 1, 0, 0, 0, 0};
    ASSERT_HRESULT_SUCCEEDED(control->Configure(deinterlace, 0, values, 16));
  }

  // Runs the graph and grabs one frame the way snapshots do.
  std::vector<BYTE> Grab() {
    LONG w = 0, h = 0, bpp = 0, extra = -1;
    EXPECT_HRESULT_SUCCEEDED(control->GetGrabFormat(&w, &h, &bpp, &extra));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(bpp, 16);
    // 320 * 240 * 16 / 8 gives 153600 bytes.
    std::vector<BYTE> frame(static_cast<size_t>(w) * h * bpp / 8, 0xEE);
    EXPECT_HRESULT_SUCCEEDED(g.control->Run());
    // Lets frames flow before arming, so the grab takes a picture from a running stream.
    Wait(300);
    EXPECT_HRESULT_SUCCEEDED(control->ArmGrab(frame.data(), 1));
    LONG count = 0;
    // Polls for up to about 200 ms and stops at the first non-zero count.
    for (int i = 0; i < 20 && count == 0; ++i) {
      Wait(10);
      EXPECT_HRESULT_SUCCEEDED(control->PollGrab(&count));
    }
    // The graph is stopped before the buffer leaves this function, so streaming is over when the
    // test compares it.
    g.Stop();
    EXPECT_GT(count, 0);
    return frame;
  }

  // The frame number whose picture (as the board draws it, optionally field-blended) equals
  // frame, or -1.
  int MatchingFrame(const std::vector<BYTE>& frame, int formatIndex, bool blended) {
    // The index is the number given to the signal command, and it must name an existing format
    // because the result is used unchecked.
    const kboard::BoardFormat* f = kboard::FormatByIndex(formatIndex);
    kboard::TestPattern pattern;
    // The colour matrix follows the height of the signal, while the picture is drawn at the size
    // of the connection.
    pattern.Configure(kW, kH, f->height > 576, kAvg);
    std::vector<BYTE> raw(frame.size()), out(frame.size());
    // 200 frames are about 6.7 s of stream; a later frame would be reported as -1.
    for (int n = 0; n < 200; ++n) {
      pattern.Render(raw.data(), kW * 2, n, f->interlaced, f->name);
      if (blended) kboard::BlendFields(raw.data(), kW * 2, out.data(), kW * 2, kW * 2, kH);
      if (std::memcmp(blended ? out.data() : raw.data(), frame.data(), frame.size()) == 0) return n;
    }
    return -1;
  }

  BoardGraph g;
  ComPtr<IBaseFilter> vidproc, sink;
  ComPtr<IVidProcControl> control;
};

TEST_F(VidProc, GrabReturnsTheCurrentFrameInTheConnectionFormat) {
  ASSERT_EQ(Ktboard(L"0 signal 18").exitCode, 0u);
  Configure(0);
  auto frame = Grab();
  int n = MatchingFrame(frame, 18, false);
  // 300 ms is about 9 frames at this rate, so the limits of 3 and 30 allow for a slow start and
  // late scheduling.
  EXPECT_GE(n, 3);   // the graph ran for 300 ms before the grab was armed
  EXPECT_LE(n, 30);
  EXPECT_EQ(StatusValue(Ktboard(L"0 status").out, "grabs"), "1");
}

TEST_F(VidProc, DeinterlacingBlendsInterlacedFrames) {
  ASSERT_EQ(Ktboard(L"0 signal 11").exitCode, 0u);
  Configure(1);
  auto frame = Grab();
  // Both checks are needed: the first shows that the frame was changed, the second that the change
  // is exactly the field blend.
  EXPECT_LT(MatchingFrame(frame, 11, false), 0);
  EXPECT_GE(MatchingFrame(frame, 11, true), 0);
}

TEST_F(VidProc, InterlacedFramesPassUnchangedWithoutDeinterlacing) {
  ASSERT_EQ(Ktboard(L"0 signal 11").exitCode, 0u);
  Configure(0);
  EXPECT_GE(MatchingFrame(Grab(), 11, false), 0);
}

TEST_F(VidProc, ProgressiveFramesPassUnchangedWithDeinterlacing) {
  ASSERT_EQ(Ktboard(L"0 signal 18").exitCode, 0u);
  // The setting is on but the signal is progressive, so blending must depend on both.
  Configure(1);
  EXPECT_GE(MatchingFrame(Grab(), 18, false), 0);
}

TEST_F(VidProc, CancelledGrabLeavesTheBufferAlone) {
  std::vector<BYTE> frame(kW * kH * 2, 0xEE);
  ASSERT_HRESULT_SUCCEEDED(control->ArmGrab(frame.data(), 1));
  // Arming with 0 withdraws the request made just above, before any frame has been delivered. A
  // null buffer is accepted only in this form; with 1 it gives E_POINTER, as checked below.
  ASSERT_HRESULT_SUCCEEDED(control->ArmGrab(nullptr, 0));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Wait(200);
  // Starts at -1 so that the 0 expected below has to come from PollGrab.
  LONG count = -1;
  ASSERT_HRESULT_SUCCEEDED(control->PollGrab(&count));
  g.Stop();
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](BYTE b) { return b == 0xEE; }));
  EXPECT_EQ(control->ArmGrab(nullptr, 1), E_POINTER);
  EXPECT_EQ(control->Reserved(0), E_NOTIMPL);
}

TEST(VidProcContract, MethodsSitInTheirVtableSlots) {
  // Slots 3, 4, 5 and 7 after IUnknown, as the program calls them.
  ComPtr<IVidProcControl> c;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kestrel_board::kVidProcClsid, nullptr, CLSCTX_INPROC_SERVER,
                                            kestrel_board::kVidProcControlIid, reinterpret_cast<void**>(c.GetAddressOf())));
  // A COM object begins with its vtable pointer. IUnknown takes slots 0 to 2, so the interface's
  // own methods start at 3; calling by slot number catches a reordering that calls by name would
  // hide.
  void** vtbl = *reinterpret_cast<void***>(c.Get());
  using PollFn = HRESULT(STDMETHODCALLTYPE*)(IVidProcControl*, LONG*);
  using ConfigFn = HRESULT(STDMETHODCALLTYPE*)(IVidProcControl*, LONG, LONG, const LONG*, LONG);
  LONG count = -1;
  EXPECT_EQ(reinterpret_cast<PollFn>(vtbl[3])(c.Get(), &count), S_OK);
  EXPECT_EQ(count, 0);
  const LONG values[16] = {};
  EXPECT_EQ(reinterpret_cast<ConfigFn>(vtbl[7])(c.Get(), 1, 0, values, 16), S_OK);
  // The array holds only 16 values, so a count of 17 has to be refused and not read.
  EXPECT_EQ(reinterpret_cast<ConfigFn>(vtbl[7])(c.Get(), 1, 0, values, 17), E_INVALIDARG);
}

}  // namespace
