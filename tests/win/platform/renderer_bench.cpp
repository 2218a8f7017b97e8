// ktrenderbench: the windowless renderers of the test prefix showing the board's 1080p60
// YUY2 preview for a few seconds each; prints frames drawn and dropped (IQualProp) and the
// board's own count of frames delivered. Not a test: figures only.
#include "src/engine/dscap.h"
#include "tests/win/support/stage_tools.h"

#include <cstdio>

namespace {

using namespace kestrel;

// The engine reports state changes to an owner; the bench has no use for them and ignores each
// one.
class NullOwner : public IEngineOwner {
public:
  void OnEngineStateChanged() override {}
};

// Dispatches this thread's messages for about ms milliseconds. A plain Sleep would leave the frame
// and view, which belong to this thread, without their paint messages.
void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ktest::Ktboard(L"install 1");
  // The signal is set before any device is opened; 19 is also the format number passed to
  // StartPreview below.
  ktest::Ktboard(L"0 signal 19");
  HWND frame = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1300, 760, nullptr,
                               nullptr, nullptr, nullptr);
  HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1280, 720, frame, nullptr, nullptr,
                              nullptr);
  NullOwner owner;
  const struct {
    int kind;
    const char* name;
  } kinds[] = {{2, "VMR7"}, {3, "VMR9"}, {4, "EVR"}};
  const DWORD runMs = 5000;
  for (const auto& k : kinds) {
    CDSCap cap;
    cap.Setup(&owner, frame, 0);
    // A renderer that cannot start prints its error and the loop moves on, so the other kinds
    // still get their figures.
    if (!cap.OpenDevice() || FAILED(cap.StartPreview(view, 19, 0, 0, k.kind, false))) {
      std::printf("%s: preview failed 0x%08lx\n", k.name, static_cast<unsigned long>(cap.GetLastError()));
      continue;
    }
    cap.FitVideo(1280, 720);
    // Half a second of running first, so that start-up does not colour the figures.
    Pump(500);
    IQualProp* qual = nullptr;
    cap.pVidRndrFilter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&qual));
    // The counters are running totals, so the result is a difference: 30 drawn here and 330 after
    // 5000 ms print as 300 drawn, 60.0 fps.
    int drawn0 = 0, dropped0 = 0;
    qual->get_FramesDrawn(&drawn0);
    qual->get_FramesDroppedInRenderer(&dropped0);
    Pump(runMs);
    int drawn = 0, dropped = 0, rate = 0;
    qual->get_FramesDrawn(&drawn);
    qual->get_FramesDroppedInRenderer(&dropped);
    // In hundredths of a frame per second: 5994 prints as 59.94.
    qual->get_AvgFrameRate(&rate);
    qual->Release();
    std::printf("%s 1080p60 YUY2 into 1280x720: %d drawn, %d dropped in %lu ms (%.1f fps shown, avg %.2f)\n", k.name,
                drawn - drawn0, dropped - dropped0, runMs, (drawn - drawn0) * 1000.0 / runMs, rate / 100.0);
    cap.Shutdown();
  }
  DestroyWindow(frame);
  ktest::Ktboard(L"install 0");
  CoUninitialize();
  return 0;
}
