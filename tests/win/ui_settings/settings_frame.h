// The real main window in this process with board 0 previewing, the Settings
// dialog driven from inside its modal loop, and what the capture graph holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "src/ui/main_frame.h"

namespace uitest {

// Makes KTXLang_ENU.dll beside the test the resource module (once).
void UseEnglish();

// Dispatches messages (with the frame's accelerators) for ms.
void PumpFor(DWORD ms);
// Dispatches until pred holds or ms passed; the last value of pred.
bool PumpUntil(DWORD ms, const std::function<bool()>& pred);

// The frame's settings key, HKCU\SOFTWARE\Larkspur\MRL\Dev0, removed.
void DeleteDeviceKey();
// A device key of the current layout that names the last input format and audio
// rate, so that the frame previews at once instead of waiting for the poller.
void StoreLastFormat(int iFormat, int iAudioRate);

// Names of the filters in a graph.
std::vector<std::wstring> FilterNames(IGraphBuilder* pGraph);
bool HasFilter(IGraphBuilder* pGraph, const wchar_t* pName);
// Bits per sample of the connection of the capture filter's audio pin, 0 unconnected.
int AudioPinBits(IBaseFilter* pCapture);
// Frames the video renderer has drawn, -1 without one.
int FramesDrawn(IBaseFilter* pRenderer);

// Sends the Settings command (as the accelerator does) and runs script(dialog)
// inside the dialog's modal loop once the dialog shows; the script ends it.
// False when no dialog appeared (the command did not run); a dialog still open
// after 15 s is cancelled.
bool RunSettings(CWnd& frame, const std::function<void(HWND)>& script);

HWND Item(HWND hParent, int id);  // descendant with that id
void Click(HWND hButton);         // BM_CLICK
bool Checked(HWND hButton);
void PressOk(HWND hDlg);
void PressCancel(HWND hDlg);

} // namespace uitest
