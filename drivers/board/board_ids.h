// Class identifiers of the board driver's filters and its private interface. Each board
// index has its own crossbar and capture CLSID, so a filter knows its board from the class
// it was created as, whatever the device enumerator does with property bags.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace kboard {

inline constexpr int kMaxBoards = 4;

inline constexpr CLSID CaptureClsid(int board) {
  return {0xa7c6f3d0, 0x52b1, 0x4e8a, {0x9d, 0x3c, 0x6f, 0x1e, 0x2b, 0x4a, 0x7c, static_cast<unsigned char>(board)}};
}
inline constexpr CLSID CrossbarClsid(int board) {
  return {0xa7c6f3d1, 0x52b1, 0x4e8a, {0x9d, 0x3c, 0x6f, 0x1e, 0x2b, 0x4a, 0x7c, static_cast<unsigned char>(board)}};
}

// Answered by the crossbar and capture filters: which board they belong to.
inline constexpr IID kBoardFilterIid = {0xa7c6f3d2, 0x52b1, 0x4e8a, {0x9d, 0x3c, 0x6f, 0x1e, 0x2b, 0x4a, 0x7c, 0x00}};
struct IKestrelBoardFilter : public IUnknown {
  virtual LONG STDMETHODCALLTYPE BoardIndex() = 0;
};

// The DLL that holds the filters, staged beside ktboard.exe.
inline constexpr wchar_t kDriverDllName[] = L"KestrelBoard.ax";

}  // namespace kboard
