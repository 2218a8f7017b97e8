/*
 * Maps a small state file into the process and hands out pointers straight into that view, so a
 * store by one process is visible to the others that map it. Boards maps on first use and Board
 * picks a record from it, passing on null if there is no view. ResetBoard fills a record;
 * CurrentCode and AudioRateOf turn stored values into what the filters report.
 */
#include "board_state.h"

#include <cstring>
#include <string>

#include "board_formats.h"

namespace kboard {
namespace {

constexpr LONG kMagic = 0x4B425331;  // 'KBS1'
constexpr LONG kVersion = 1;

// Falls back from ProgramData to the temp folder and then to the current one. A length of MAX_PATH
// or more means the buffer was too small and holds no usable path.
std::wstring StateFolder() {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"ProgramData", buf, MAX_PATH);
  std::wstring base;
  if (n > 0 && n < MAX_PATH) {
    base = buf;
  } else {
    n = GetTempPathW(MAX_PATH, buf);
    base = (n > 0 && n < MAX_PATH) ? buf : L".";
  }
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  return base + L"\\Larkspur Kestrel";
}

SharedBoards* MapBoards() {
  std::wstring folder = StateFolder();
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring path = folder + L"\\board-state.bin";
  // Keeps two starting processes from both initialising the state; the wait ends after five
  // seconds at most.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\KestrelBoardStateInit");
  if (mutex) WaitForSingleObject(mutex, 5000);
  SharedBoards* result = nullptr;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(SharedBoards),
                                        L"Local\\KestrelBoardState");
    if (mapping) {
      result = static_cast<SharedBoards*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedBoards)));
      // The view keeps the mapping alive; the handles are not needed any more.
      CloseHandle(mapping);
    }
    CloseHandle(file);
  }
  // A new file is extended with zeros and so fails this test, as does another version; either way
  // all boards become uninstalled.
  if (result && (result->magic != kMagic || result->version != kVersion)) {
    std::memset(const_cast<SharedBoards*>(result), 0, sizeof(SharedBoards));
    result->version = kVersion;
    result->magic = kMagic;
  }
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return result;
}

}  // namespace

SharedBoards* Boards() {
  // Initialised once, even with several threads calling; a null result is kept too, so a failed
  // mapping is not retried.
  static SharedBoards* boards = MapBoards();
  return boards;
}

BoardRecord* Board(int index) {
  SharedBoards* all = Boards();
  if (!all || index < 0 || index >= 4) return nullptr;
  return &all->boards[index];
}

void ResetBoard(BoardRecord& b) {
  const BoardFormat& f = *FormatByIndex(kDefaultFormatIndex);
  b.present = 1;
  b.signalMode = kSignalLocked;
  b.code = f.code;
  b.audioCode = 3;
  b.trigger = 0;
  b.width = f.width;
  b.height = f.height;
  // For the default format this is 10000000 * 1001 / 30000, truncated to 333666.
  b.avgTimePerFrame = static_cast<LONG>(FrameDuration(f));
  b.framesDelivered = 0;
  b.framesDropped = 0;
  b.grabs = 0;
  b.openMarker = 0;
  b.audioWidth = 0;
  b.handshake = 0;
  // Keeps installed last, so a reader that sees it set also finds the fields above filled.
  MemoryBarrier();
  b.installed = 1;
}

LONG CurrentCode(const BoardRecord& b) {
  switch (b.signalMode) {
    case kSignalLocked:
      return b.code;
    case kSignalUnstable:
      // At tick 900 the index is 3, which is 480p59.94; a full cycle of 19 formats takes 5.7 s.
      return kBoardFormats[(GetTickCount64() / 300) % kBoardFormatCount].code;
    default:
      return 0;
  }
}

DWORD AudioRateOf(LONG code) {
  switch (code) {
    case 1: return 32000;
    case 2: return 44100;
    default: return 48000;
  }
}

}  // namespace kboard
