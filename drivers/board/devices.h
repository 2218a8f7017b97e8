// How a simulated board appears to the system: its filters in the device categories and a
// present SetupAPI device on KSCATEGORY_CAPTURE.
#pragma once

#include <windows.h>

#include <string>

namespace kboard {

// Crossbar and capture filter of a board in AM_KSCATEGORY_CROSSBAR and
// CLSID_VideoInputDeviceCategory (COM must be initialised).
HRESULT RegisterBoardFilters(int board);
HRESULT UnregisterBoardFilters(int board);

// The SetupAPI device "ROOT\LARKSPUR_KESTREL\000n" with its capture interface, linked so
// that it lists as present. Adding replaces a device left from before.
HRESULT AddBoardDevice(int board);
HRESULT RemoveBoardDevice(int board);

// Tells every top-level window that device nodes changed (WM_DEVICECHANGE,
// DBT_DEVNODES_CHANGED); the platform does not do it for these devices.
void BroadcastDeviceChange();

// install N / unplug / plug: shared state, filters and device together. A message for the
// user on failure.
HRESULT InstallBoards(int count, std::wstring& error);
HRESULT UnplugBoard(int board, std::wstring& error);
HRESULT PlugBoard(int board, std::wstring& error);

}  // namespace kboard
