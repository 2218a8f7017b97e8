/*
 * Wraps Win32 calls for control classes, process priority and the window icon, reporting success
 * as a bool.
 */
#include "startup_support.h"

#include <commctrl.h>

bool RegisterCommonControls() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = 0xFF;  // ICC_LISTVIEW_CLASSES .. ICC_ANIMATE_CLASS
    return InitCommonControlsEx(&icc) != FALSE;
}

bool RaiseProcessPriority() {
    return SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) != FALSE;
}

bool SetBigIconFromResources(HWND hWnd, HMODULE hResModule) {
    // LoadIconW returns a shared icon, which must not be destroyed after use.
    HICON hIcon = LoadIconW(hResModule, MAKEINTRESOURCEW(128));
    if (!hIcon) return false;
    SendMessageW(hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    return true;
}
