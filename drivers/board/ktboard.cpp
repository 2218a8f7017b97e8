// ktboard: the simulated boards' control panel. One command per call; exit 0 on success,
// 2 with the usage line for a bad command, 1 with a one-line error otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "board_formats.h"
#include "board_ids.h"
#include "board_state.h"
#include "devices.h"

namespace {

constexpr wchar_t kUsage[] =
    L"usage: ktboard install N | ktboard B signal F|code:C|off|unstable | ktboard B audio R | "
    L"ktboard B trigger V | ktboard B unplug|plug|status   (N 0..4, B 0..3, F 1..19)\n";

int Usage() {
  std::fputws(kUsage, stderr);
  return 2;
}

int Fail(const std::wstring& message) {
  std::fwprintf(stderr, L"ktboard: %ls\n", message.c_str());
  return 1;
}

// Accepts text that is a decimal number to its very end and fits a 32-bit long. "12x" fails
// because parsing stops at the x, and "2147483648" fails as one above the limit. On failure value
// is left untouched.
bool ParseInt(const wchar_t* text, long& value) {
  if (!text || !*text) return false;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  long long v = std::wcstoll(text, &end, 10);
  if (errno || *end || v < -2147483648LL || v > 2147483647LL) return false;
  value = static_cast<long>(v);
  return true;
}

// Registers the filter DLL beside this program, so that install works on a fresh machine.
HRESULT RegisterDriverDll(std::wstring& error) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  std::wstring dll(path);
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + kboard::kDriverDllName;
  HMODULE module = LoadLibraryW(dll.c_str());
  if (!module) {
    error = L"cannot load " + dll;
    return HRESULT_FROM_WIN32(GetLastError());
  }
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  // A DLL without the export is reported like a failed registration. The module must stay loaded
  // until this call has returned.
  HRESULT hr = reg ? reg() : E_FAIL;
  if (FAILED(hr)) error = L"cannot register " + dll;
  FreeLibrary(module);
  return hr;
}

// The frame time is in units of 100 ns, so 10000000 divided by it gives frames per second. 333667
// prints as 29.970 and is trimmed to 29.97; 400000 prints as 25.000 and becomes 25. Zero or a
// negative time gives 0 and avoids the division.
std::wstring FpsText(LONG avg) {
  if (avg <= 0) return L"0";
  wchar_t buf[32];
  std::swprintf(buf, 32, L"%.3f", 10000000.0 / avg);
  std::wstring s = buf;
  while (!s.empty() && s.back() == L'0') s.pop_back();
  // The point has stopped the zero trimming, so the zero of "10.000" survives and only the point
  // is left to drop.
  if (!s.empty() && s.back() == L'.') s.pop_back();
  return s;
}

// Prints one key=value pair per line. No lock is taken, so counters may move on between two
// fields. Any mode other than locked or unstable is shown as off.
int Status(const kboard::BoardRecord& b) {
  const wchar_t* signal = b.signalMode == kboard::kSignalLocked     ? L"locked"
                          : b.signalMode == kboard::kSignalUnstable ? L"unstable"
                                                                    : L"off";
  std::wprintf(L"present=%ld\nsignal=%ls\ncode=%ld\naudio=%ld\ntrigger=%ld\nwidth=%ld\nheight=%ld\nfps=%ls\n"
               L"frames_delivered=%ld\nframes_dropped=%ld\ngrabs=%ld\n",
               b.present, signal, kboard::CurrentCode(b), b.audioCode, b.trigger, b.width, b.height,
               FpsText(b.avgTimePerFrame).c_str(), b.framesDelivered, b.framesDropped, b.grabs);
  return 0;
}

// The caller guarantees argc of at least 3, since argv[2] is read at once, and a board number
// within range.
int BoardCommand(int board, int argc, wchar_t** argv) {
  const std::wstring verb = argv[2];
  long value = 0;
  // Parse fully before touching the board, so a bad command changes nothing.
  enum { kSignalFormat, kSignalCode, kSignalOff, kSignalUnstable, kAudio, kTrigger, kUnplug, kPlug, kStatus } op;
  if (verb == L"signal" && argc == 4) {
    std::wstring arg = argv[3];
    if (arg == L"off") {
      op = kSignalOff;
    } else if (arg == L"unstable") {
      op = kSignalUnstable;
    } else if (arg.rfind(L"code:", 0) == 0) {
      if (!ParseInt(arg.c_str() + 5, value)) return Usage();
      op = kSignalCode;
    } else {
      // The lookup serves as the range check here, which is why its result is used without a null
      // test when the command is carried out.
      if (!ParseInt(arg.c_str(), value) || !kboard::FormatByIndex(value)) return Usage();
      op = kSignalFormat;
    }
  } else if (verb == L"audio" && argc == 4) {
    if (!ParseInt(argv[3], value)) return Usage();
    op = kAudio;
  } else if (verb == L"trigger" && argc == 4) {
    if (!ParseInt(argv[3], value)) return Usage();
    op = kTrigger;
  } else if (argc == 3 && verb == L"unplug") {
    op = kUnplug;
  } else if (argc == 3 && verb == L"plug") {
    op = kPlug;
  } else if (argc == 3 && verb == L"status") {
    op = kStatus;
  } else {
    return Usage();
  }

  kboard::BoardRecord* b = kboard::Board(board);
  // The record pointer is dereferenced only after this check has shown that the shared state is
  // open.
  if (!kboard::Boards()) return Fail(L"cannot open the board state");
  if (!b->installed) return Fail(L"board " + std::to_wstring(board) + L" is not installed");

  std::wstring error;
  switch (op) {
    case kSignalFormat:
      // The code is stored before the mode, so a reader that sees the signal change to locked also
      // finds the new code.
      InterlockedExchange(&b->code, kboard::FormatByIndex(value)->code);
      InterlockedExchange(&b->signalMode, kboard::kSignalLocked);
      return 0;
    case kSignalCode:
      InterlockedExchange(&b->code, value);
      InterlockedExchange(&b->signalMode, kboard::kSignalLocked);
      return 0;
    case kSignalOff:
      // Only the mode changes; the stored code is kept.
      InterlockedExchange(&b->signalMode, kboard::kSignalOff);
      return 0;
    case kSignalUnstable:
      InterlockedExchange(&b->signalMode, kboard::kSignalUnstable);
      return 0;
    case kAudio:
      InterlockedExchange(&b->audioCode, value);
      return 0;
    case kTrigger:
      InterlockedExchange(&b->trigger, value);
      return 0;
    case kUnplug:
    case kPlug: {
      HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      HRESULT hr = op == kUnplug ? kboard::UnplugBoard(board, error) : kboard::PlugBoard(board, error);
      // CoUninitialize must balance successful initialisations only. S_FALSE, for COM already
      // initialised on this thread, counts as one of them.
      if (SUCCEEDED(co)) CoUninitialize();
      return FAILED(hr) ? Fail(error) : 0;
    }
    case kStatus:
      return Status(*b);
  }
  return Usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  long n = 0;
  if (argc == 3 && std::wstring(argv[1]) == L"install") {
    // N is a count here, so kMaxBoards itself is allowed; as a board number further down, the
    // highest value is one less.
    if (!ParseInt(argv[2], n) || n < 0 || n > kboard::kMaxBoards) return Usage();
    std::wstring error;
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = S_OK;
    // Install 0 only removes boards, so it works without loading the DLL.
    if (n > 0) hr = RegisterDriverDll(error);
    if (SUCCEEDED(hr)) hr = kboard::InstallBoards(static_cast<int>(n), error);
    if (SUCCEEDED(co)) CoUninitialize();
    return FAILED(hr) ? Fail(error) : 0;
  }
  if (argc >= 3 && ParseInt(argv[1], n)) {
    if (n < 0 || n >= kboard::kMaxBoards) return Usage();
    return BoardCommand(static_cast<int>(n), argc, argv);
  }
  return Usage();
}
