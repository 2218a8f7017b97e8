// Small start-up steps of the application object that need no window framework.
#pragma once

#include <windows.h>

// Registers the common control classes the program uses (list and tree views,
// bars, tabs, up-down, progress, hot key, animation). False when that fails.
bool RegisterCommonControls();

// Raises this process to the high priority class. False when that is refused.
bool RaiseProcessPriority();

// Loads icon 128 from hResModule (the language library) and gives it to hWnd as its
// big icon. False when the module holds no such icon.
bool SetBigIconFromResources(HWND hWnd, HMODULE hResModule);
