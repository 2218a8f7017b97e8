// Finding boards: how many are installed, whether one is present, and what a
// device-node change means for a running instance.
#pragma once

#include <windows.h>

namespace kestrel {

// Boards numbered from 0 without gaps ("Kestrel Capture n"), at most 10. Always
// succeeds; COM must be initialised.
bool CountDevices(int* pCount);

// True when a present device of the interface class (GUID text without braces)
// has a description containing strName, ignoring the case of A..Z.
bool DevicePresent(const wchar_t* strName, const wchar_t* strClassText);

// Whether a WM_DEVICECHANGE event means the board was lost: only
// DBT_DEVNODES_CHANGED, while the board is not present and not already lost.
bool DeviceChangeMeansLoss(WPARAM wEvent, bool bPresent, bool bDeviceLost);

// Lower-cases A..Z only and tests containment (the description test).
bool DescriptionContains(const wchar_t* strDescription, const wchar_t* strName);

} // namespace kestrel
