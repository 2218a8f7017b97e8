// Entry points of KestrelBoard.ax: the crossbar and capture filter of every board index and
// "VidProc". Which boards exist is decided by "ktboard install", not by registration.
#include <windows.h>
#include <dshow.h>

#include "board.h"
#include "board_ids.h"
#include "capture_filter.h"
#include "crossbar.h"
#include "devices.h"
#include "dshowkit/com.h"
#include "dshowkit/registration.h"
#include "vidproc.h"

namespace {

// The class table stores pointers to CLSIDs, so the computed values need named objects that live
// as long as the module.
constexpr CLSID kCapture0 = kboard::CaptureClsid(0), kCapture1 = kboard::CaptureClsid(1),
                kCapture2 = kboard::CaptureClsid(2), kCapture3 = kboard::CaptureClsid(3);
constexpr CLSID kXbar0 = kboard::CrossbarClsid(0), kXbar1 = kboard::CrossbarClsid(1),
                kXbar2 = kboard::CrossbarClsid(2), kXbar3 = kboard::CrossbarClsid(3);

// A creator receives only the interface ID and the result pointer, so the board index is fixed as
// a template argument. It must equal the index used for the CLSID in the same row, or a client
// asking for one board would be given a filter for another.
const dsk::ClassEntry kClasses[] = {
    {&kestrel_board::kVidProcClsid, L"VidProc", &kboard::VidProcFilter::Create},
    {&kCapture0, L"Kestrel Capture", &kboard::CaptureFilter::Create<0>},
    {&kCapture1, L"Kestrel Capture", &kboard::CaptureFilter::Create<1>},
    {&kCapture2, L"Kestrel Capture", &kboard::CaptureFilter::Create<2>},
    {&kCapture3, L"Kestrel Capture", &kboard::CaptureFilter::Create<3>},
    {&kXbar0, L"Kestrel Xbar", &kboard::CrossbarFilter::Create<0>},
    {&kXbar1, L"Kestrel Xbar", &kboard::CrossbarFilter::Create<1>},
    {&kXbar2, L"Kestrel Xbar", &kboard::CrossbarFilter::Create<2>},
    {&kXbar3, L"Kestrel Xbar", &kboard::CrossbarFilter::Create<3>},
};
constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

}  // namespace

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return dsk::DllGetClassObjectFor(kClasses, kClassCount, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return dsk::DllCanUnloadNowFor(); }

// Registers every class but lists only VidProc in a filter category. The capture and crossbar
// filters enter theirs through RegisterBoardFilters when a board is installed or plugged in.
STDAPI DllRegisterServer() {
  HRESULT hr = dsk::DllRegisterServerFor(kClasses, kClassCount);
  if (FAILED(hr)) return hr;
  dsk::ComScope com;
  const dsk::PinRegistration pins[] = {
      {false, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
      {true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, nullptr},
  };
  // The null instance name differs from the board filters, which pass their own name;
  // unregistering has to use the same null.
  return dsk::RegisterFilter(kestrel_board::kVidProcClsid, kestrel_board::kVidProcName, CLSID_LegacyAmFilterCategory,
                             nullptr, MERIT_DO_NOT_USE, pins, 2);
}

STDAPI DllUnregisterServer() {
  {
    // The inner block ends the COM scope before the classes themselves are unregistered.
    dsk::ComScope com;
    dsk::UnregisterFilter(kestrel_board::kVidProcClsid, CLSID_LegacyAmFilterCategory, nullptr);
    // Goes through every possible board, installed or not, which works because removing absent
    // entries still returns S_OK. The SetupAPI devices and the shared records are not touched
    // here.
    for (int n = 0; n < kboard::kMaxBoards; ++n) kboard::UnregisterBoardFilters(n);
  }
  return dsk::DllUnregisterServerFor(kClasses, kClassCount);
}

}  // extern "C"
