// The main frame's playback rules that need no window: the open dialog's filter
// and initial choice, the format taken from the played picture's width, the
// position text and the frame-step periods.
#pragma once

#include <windows.h>

#include <string>

namespace kestrel {

// "label (*.mpg;*.mpeg)|...|label (*.mp4)|...|label (*.avi)|*.avi||": one entry per
// recording family, in the order the recording format numbers them.
std::wstring BuildOpenFilter(const std::wstring& strLabel);
// 1 for MPEG-2 (DefCodecType 1), 2 for MP4 (2), else 3 (AVI).
DWORD OpenFilterIndex(int iDefCodecType);
// Format index that the window rules use for a played picture of this width.
int FormatForPlayWidth(long lWidth);
// "hh:mm:ss / hh:mm:ss".
std::wstring FormatPlayTime(long lPosition, long lDuration);
// Milliseconds between slow-motion steps for iSlowSpeed 0, 1, 2.
UINT SlowStepPeriod(int iSlowSpeed);
// Frame rate shown while slow motion runs at iSlowSpeed.
double SlowStepRate(int iSlowSpeed);

} // namespace kestrel
