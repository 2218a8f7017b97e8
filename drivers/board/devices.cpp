/*
 * Makes simulated boards appear in and vanish from the system by keeping three things in step: the
 * filter registrations, a SetupAPI device and the flags in the shared board record. InstallBoards
 * walks through every board index, setting up those below the count and removing the others.
 * UnplugBoard and PlugBoard work on one installed board and leave its installed flag alone, so a
 * board can come back after being unplugged. Each of the three ends its work with a broadcast, so
 * that windows look again once the changes are in place.
 */
#include "devices.h"

#include <dshow.h>
#include <initguid.h>
#include <dbt.h>
#include <devguid.h>
#include <ks.h>
#include <setupapi.h>
#include <strsafe.h>

#include "board.h"
#include "board_ids.h"
#include "board_state.h"
#include "dshowkit/registration.h"

namespace kboard {
namespace {

// The pattern must take exactly one int. StringCchPrintfW always terminates the buffer, so a name
// longer than 63 characters is cut short.
std::wstring FormatName(const wchar_t* pattern, int board) {
  wchar_t buf[64];
  StringCchPrintfW(buf, 64, pattern, board);
  return buf;
}

// Board 3 gives ROOT\LARKSPUR_KESTREL\0003. LinkInterface searches for the same name and four
// digits, so the two formats must change together.
std::wstring InstanceId(int board) {
  wchar_t buf[64];
  StringCchPrintfW(buf, 64, L"ROOT\\LARKSPUR_KESTREL\\%04d", board);
  return buf;
}

// Wine lists a device interface as present only once its Control\Linked value is 1.
void LinkInterface(int board) {
  std::wstring classKey = L"System\\CurrentControlSet\\Control\\DeviceClasses\\" + dsk::GuidToString(KSCATEGORY_CAPTURE);
  HKEY cls = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ | KEY_WRITE, &cls) != ERROR_SUCCESS) return;
  wchar_t want[64];
  // Interface key names carry the instance ID with # in place of each backslash. Board 2 is found
  // by "#root#larkspur_kestrel#0002#", where the closing # ends the match at the full board
  // number.
  StringCchPrintfW(want, 64, L"#root#larkspur_kestrel#%04d#", board);
  wchar_t name[512];
  for (DWORD i = 0;; ++i) {
    // The call overwrites the length with the size of the name it returned, so it is set back to
    // the full buffer on each pass.
    DWORD len = 512;
    if (RegEnumKeyExW(cls, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring lower = name;
    // The search is case sensitive and the instance ID was written in capitals, so the name is
    // lowered to match the pattern.
    for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
    if (lower.find(want) == std::wstring::npos) continue;
    HKEY dev = nullptr;
    if (RegOpenKeyExW(cls, name, 0, KEY_READ | KEY_WRITE, &dev) != ERROR_SUCCESS) continue;
    wchar_t sub[256];
    for (DWORD j = 0;; ++j) {
      DWORD subLen = 256;
      if (RegEnumKeyExW(dev, j, sub, &subLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      // Subkeys starting with # stand for the interface's reference strings, such as the "capture"
      // one made by AddBoardDevice. Other subkeys are passed over.
      if (sub[0] != L'#') continue;
      std::wstring control = std::wstring(sub) + L"\\Control";
      HKEY ctl = nullptr;
      // Opens the Control key if it exists and creates it otherwise, so linking twice does no
      // harm.
      if (RegCreateKeyExW(dev, control.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &ctl, nullptr) == ERROR_SUCCESS) {
        DWORD one = 1;
        RegSetValueExW(ctl, L"Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(ctl);
      }
    }
    RegCloseKey(dev);
  }
  RegCloseKey(cls);
}

HRESULT LastError() {
  // Call this straight after the failing function, before any cleanup can replace the error code.
  // A zero code becomes E_FAIL, since converting it would yield S_OK and hide the failure.
  DWORD e = GetLastError();
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

}  // namespace

HRESULT RegisterBoardFilters(int board) {
  std::wstring xbar = FormatName(kestrel_board::kCrossbarName, board);
  std::wstring cap = FormatName(kestrel_board::kCaptureName, board);
  // True marks an output pin. Only the two decoder outputs are listed for the crossbar, not its
  // four physical inputs.
  const dsk::PinRegistration xbarPins[] = {
      {true, &MEDIATYPE_AnalogVideo, nullptr, nullptr},
      {true, &MEDIATYPE_AnalogAudio, nullptr, nullptr},
  };
  const dsk::PinRegistration capPins[] = {
      {false, &MEDIATYPE_AnalogVideo, nullptr, &PIN_CATEGORY_ANALOGVIDEOIN},
      {false, &MEDIATYPE_AnalogAudio, nullptr, nullptr},
      {true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &PIN_CATEGORY_CAPTURE},
      {true, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, nullptr},
  };
  HRESULT hr = dsk::RegisterFilter(CrossbarClsid(board), xbar.c_str(), AM_KSCATEGORY_CROSSBAR, xbar.c_str(),
                                   MERIT_DO_NOT_USE, xbarPins, 2);
  if (SUCCEEDED(hr))
    hr = dsk::RegisterFilter(CaptureClsid(board), cap.c_str(), CLSID_VideoInputDeviceCategory, cap.c_str(),
                             MERIT_DO_NOT_USE, capPins, 4);
  return hr;
}

// Returns S_OK whatever the two calls report, so it can be run for a board that was never
// registered.
HRESULT UnregisterBoardFilters(int board) {
  std::wstring xbar = FormatName(kestrel_board::kCrossbarName, board);
  std::wstring cap = FormatName(kestrel_board::kCaptureName, board);
  dsk::UnregisterFilter(CrossbarClsid(board), AM_KSCATEGORY_CROSSBAR, xbar.c_str());
  dsk::UnregisterFilter(CaptureClsid(board), CLSID_VideoInputDeviceCategory, cap.c_str());
  return S_OK;
}

HRESULT RemoveBoardDevice(int board) {
  HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_MEDIA, nullptr);
  if (set == INVALID_HANDLE_VALUE) return LastError();
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof(dev);
  // S_FALSE stays the result when the device cannot be opened, which lets callers treat a board
  // without a device as already removed.
  HRESULT hr = S_FALSE;
  if (SetupDiOpenDeviceInfoW(set, InstanceId(board).c_str(), nullptr, 0, &dev)) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof(iface);
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, &dev, &KSCATEGORY_CAPTURE, i, &iface); ++i)
      SetupDiRemoveDeviceInterface(set, &iface);
    hr = SetupDiRemoveDevice(set, &dev) ? S_OK : LastError();
  }
  SetupDiDestroyDeviceInfoList(set);
  return hr;
}

// The device is created under a fixed instance ID, and SetupAPI refuses an ID that already exists,
// hence the removal first. Its result is ignored because a real obstacle shows up again in the
// creation below.
HRESULT AddBoardDevice(int board) {
  RemoveBoardDevice(board);
  HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_MEDIA, nullptr);
  if (set == INVALID_HANDLE_VALUE) return LastError();
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof(dev);
  HRESULT hr = S_OK;
  const wchar_t* desc = kestrel_board::kDeviceDescription;
  if (!SetupDiCreateDeviceInfoW(set, InstanceId(board).c_str(), &GUID_DEVCLASS_MEDIA, desc, nullptr, 0, &dev)) {
    hr = LastError();
  } else {
    // The hardware ID property is a list of strings closed by an extra null. The written \0 plus
    // the literal's own terminator supply both, and sizeof counts them.
    static const wchar_t kHardwareId[] = L"ROOT\\LARKSPUR_KESTREL\0";
    SetupDiSetDeviceRegistryPropertyW(set, &dev, SPDRP_DEVICEDESC, reinterpret_cast<const BYTE*>(desc),
                                      static_cast<DWORD>((wcslen(desc) + 1) * sizeof(wchar_t)));
    SetupDiSetDeviceRegistryPropertyW(set, &dev, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(kHardwareId),
                                      sizeof(kHardwareId));
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof(iface);
    // The device has to be registered before an interface can be added to it, so the order of the
    // two calls matters.
    if (!SetupDiRegisterDeviceInfo(set, &dev, 0, nullptr, nullptr, nullptr) ||
        !SetupDiCreateDeviceInterfaceW(set, &dev, &KSCATEGORY_CAPTURE, L"capture", 0, &iface))
      hr = LastError();
  }
  SetupDiDestroyDeviceInfoList(set);
  // Linking looks for the registry key that creating the interface has just written, so it comes
  // last and only after success.
  if (SUCCEEDED(hr)) LinkInterface(board);
  return hr;
}

void BroadcastDeviceChange() {
  // Posted, not sent: a window may answer it with a wait and a message box.
  PostMessageW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

HRESULT InstallBoards(int count, std::wstring& error) {
  SharedBoards* all = Boards();
  if (!all) {
    error = L"cannot open the board state";
    return E_FAIL;
  }
  HRESULT result = S_OK;
  // With a count of 2, boards 0 and 1 are set up and the rest removed; a count of 0 removes them
  // all. A failure does not stop the loop, so the remaining boards are still handled.
  for (int n = 0; n < kMaxBoards; ++n) {
    BoardRecord& b = all->boards[n];
    if (n < count) {
      ResetBoard(b);
      HRESULT hr = RegisterBoardFilters(n);
      if (FAILED(hr)) {
        error = L"cannot register the filters of board " + std::to_wstring(n);
        result = hr;
      }
      hr = AddBoardDevice(n);
      // Keeps an error already recorded, so a device failure does not hide an earlier one.
      if (FAILED(hr) && SUCCEEDED(result)) {
        error = L"cannot create the device of board " + std::to_wstring(n);
        result = hr;
      }
    } else {
      InterlockedExchange(&b.installed, 0);
      InterlockedExchange(&b.present, 0);
      UnregisterBoardFilters(n);
      RemoveBoardDevice(n);
    }
  }
  InterlockedExchange(&all->installedCount, count);
  BroadcastDeviceChange();
  return result;
}

HRESULT UnplugBoard(int board, std::wstring& error) {
  BoardRecord* b = Board(board);
  if (!b || !b->installed) {
    error = L"board " + std::to_wstring(board) + L" is not installed";
    return E_FAIL;
  }
  // Present is cleared before the filters and device go, so the record never shows a board as
  // present while it is being taken apart.
  InterlockedExchange(&b->present, 0);
  UnregisterBoardFilters(board);
  HRESULT hr = RemoveBoardDevice(board);
  BroadcastDeviceChange();
  if (FAILED(hr)) error = L"cannot remove the device of board " + std::to_wstring(board);
  // Folds the S_FALSE of a missing device into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT PlugBoard(int board, std::wstring& error) {
  BoardRecord* b = Board(board);
  if (!b || !b->installed) {
    error = L"board " + std::to_wstring(board) + L" is not installed";
    return E_FAIL;
  }
  HRESULT hr = RegisterBoardFilters(board);
  if (SUCCEEDED(hr)) hr = AddBoardDevice(board);
  if (FAILED(hr)) {
    error = L"cannot plug in board " + std::to_wstring(board);
  } else {
    // Set only once both filters and device exist, and before the broadcast, so a window reacting
    // to the message finds the board present.
    InterlockedExchange(&b->present, 1);
  }
  BroadcastDeviceChange();
  return hr;
}

}  // namespace kboard
