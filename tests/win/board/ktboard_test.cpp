/*
 * Drives the ktboard tool through its command line and checks exit codes, error text, the key and
 * value lines of status, and which devices and filters the system then reports. The fixture runs
 * install 1 before each test, which leaves only board 0 in its starting state, so no test depends
 * on what another one did to the boards. Commands change the board in one call and a separate
 * status call reads the result back, so board state has to outlive a single run of the tool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "board.h"
#include "board_support.h"

using namespace boardtest;

namespace {

class Ktboard_ : public testing::Test {
protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a board that
  // failed to install.
  void SetUp() override { ASSERT_EQ(Ktboard(L"install 1").exitCode, 0u); }
};

TEST_F(Ktboard_, BadCommandsGiveTheUsageLineAndExit2) {
  // Besides unknown words, the list covers values just past a limit and extra words after a
  // complete command. Board number 4 is a usage error (exit 2), while board 2 in the next test is
  // a valid number without a board behind it (exit 1).
  const wchar_t* bad[] = {L"",          L"install",        L"install 5",      L"install -1",   L"install x",
                          L"0",         L"0 signal",       L"0 signal 0",     L"0 signal 20",  L"0 signal code:",
                          L"0 signal code:12x", L"0 audio",  L"0 audio three",  L"0 trigger",    L"0 dance",
                          L"4 status",  L"-1 status",      L"0 status extra", L"0 plug now",   L"install 1 2"};
  for (const wchar_t* args : bad) {
    ToolResult r = Ktboard(args);
    EXPECT_EQ(r.exitCode, 2u) << "ktboard " << std::string(args, args + wcslen(args));
    // rfind with position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(r.err.rfind("usage: ktboard", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

TEST_F(Ktboard_, BoardThatIsNotInstalledIsAOneLineError) {
  ToolResult r = Ktboard(L"2 signal 3");
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_NE(r.err.find("not installed"), std::string::npos);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(Ktboard_, InstallResetsToTheStartingState) {
  // Signal, audio and trigger are moved off their starting values first; otherwise the checks
  // below would pass even if a second install reset nothing.
  ASSERT_EQ(Ktboard(L"0 signal off").exitCode, 0u);
  ASSERT_EQ(Ktboard(L"0 audio 1").exitCode, 0u);
  ASSERT_EQ(Ktboard(L"0 trigger 7").exitCode, 0u);
  ASSERT_EQ(Ktboard(L"install 1").exitCode, 0u);
  ToolResult s = Ktboard(L"0 status");
  ASSERT_EQ(s.exitCode, 0u);
  const std::pair<const char*, const char*> expected[] = {
      {"present", "1"},  {"signal", "locked"}, {"code", "108059"}, {"audio", "3"},
      {"trigger", "0"},  {"width", "1920"},    {"height", "1080"}, {"fps", "29.97"},
      {"frames_delivered", "0"}, {"frames_dropped", "0"}, {"grabs", "0"}};
  for (auto& [key, value] : expected) EXPECT_EQ(StatusValue(s.out, key), value) << key;
}

TEST_F(Ktboard_, CommandsShowInStatus) {
  struct Case {
    const wchar_t* command;
    const char* key;
    const char* value;
  } cases[] = {
      {L"0 signal 16", "code", "1108030"}, {L"0 signal code:1080", "code", "1080"},
      {L"0 signal off", "signal", "off"},  {L"0 signal unstable", "signal", "unstable"},
      {L"0 audio 2", "audio", "2"},        {L"0 audio 9", "audio", "9"},
      {L"0 trigger -4", "trigger", "-4"},  {L"0 signal 3", "signal", "locked"},
  };
  // The cases share one board and run in order, so state builds up. The last one, signal 3,
  // follows unstable and so also shows that choosing a format brings the signal back to locked.
  for (const Case& c : cases) {
    ASSERT_EQ(Ktboard(c.command).exitCode, 0u);
    EXPECT_EQ(StatusValue(Ktboard(L"0 status").out, c.key), c.value);
  }
}

TEST_F(Ktboard_, InstallUnplugAndPlugChangeWhatTheSystemSees) {
  const std::wstring desc = kestrel_board::kDeviceDescription;
  EXPECT_TRUE(DevicePresent(desc));
  EXPECT_TRUE(DevicePresent(L"LARKSPUR kestrel CAPTURE device"));
  EXPECT_TRUE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 0"));
  EXPECT_TRUE(FindDeviceFilter(AM_KSCATEGORY_CROSSBAR, L"Kestrel Xbar 0"));
  EXPECT_FALSE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 1"));

  ASSERT_EQ(Ktboard(L"0 unplug").exitCode, 0u);
  EXPECT_FALSE(DevicePresent(desc));
  EXPECT_FALSE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 0"));
  EXPECT_EQ(StatusValue(Ktboard(L"0 status").out, "present"), "0");

  ASSERT_EQ(Ktboard(L"0 plug").exitCode, 0u);
  EXPECT_TRUE(DevicePresent(desc));
  EXPECT_TRUE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 0"));

  // Installing 2 over an existing single board has to add the second set of filters, numbered from
  // 0.
  ASSERT_EQ(Ktboard(L"install 2").exitCode, 0u);
  EXPECT_TRUE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 1"));
  EXPECT_TRUE(FindDeviceFilter(AM_KSCATEGORY_CROSSBAR, L"Kestrel Xbar 1"));
  ASSERT_EQ(Ktboard(L"0 unplug").exitCode, 0u);
  EXPECT_TRUE(DevicePresent(desc));  // board 1 is still there

  // A count of 0 is valid and removes the boards, which is why status for board 0 then fails with
  // 1 and not with the usage code 2.
  ASSERT_EQ(Ktboard(L"install 0").exitCode, 0u);
  EXPECT_FALSE(DevicePresent(desc));
  EXPECT_FALSE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 0"));
  EXPECT_FALSE(FindDeviceFilter(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 1"));
  EXPECT_EQ(Ktboard(L"0 status").exitCode, 1u);
}

// The platform sends no WM_DEVICECHANGE for these devices; ktboard tells every top-level
// window itself.
TEST_F(Ktboard_, UnplugAndPlugTellTopLevelWindows) {
  // Static, because a lambda can only become a plain WNDPROC if it captures nothing. The reset
  // below matters when the test is repeated within one process.
  static int changes = 0;
  changes = 0;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DEVICECHANGE && w == 7) ++changes;
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestrelDeviceChangeProbe";
  RegisterClassW(&wc);
  // The window has no parent, so it is top level and receives broadcasts; it need not be shown for
  // that.
  HWND wnd = CreateWindowW(wc.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
  ASSERT_TRUE(wnd);
  // Messages reach the window only while this thread pumps. The loop ends as soon as the target
  // count is reached, or after 200 rounds of 10 ms, about 2 s; it reports nothing itself, so the
  // caller checks the count.
  auto pump = [](int target) {
    for (int i = 0; i < 200 && changes < target; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(10);
    }
  };
  ASSERT_EQ(Ktboard(L"0 unplug").exitCode, 0u);
  pump(1);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(Ktboard(L"0 plug").exitCode, 0u);
  pump(2);
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(Ktboard(L"0 status").exitCode, 0u);
  // The target of 3 should not be reached, so this waits the full 2 s and gives a stray
  // notification time to arrive.
  pump(3);
  EXPECT_EQ(changes, 2);  // nothing changed
  DestroyWindow(wnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
