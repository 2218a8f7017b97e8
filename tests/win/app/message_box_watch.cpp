/*
 * Runs a call that may block in a message box while a second thread polls the caller's windows
 * every 20 ms for a dialog with the wanted caption. On a hit the watcher copies the text and posts
 * OK, which lets the blocked call return. Without a hit it ends once the call is done or the time
 * is up.
 */
#include "message_box_watch.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

struct Search {
    DWORD threadId;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindBox(HWND hWnd, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    wchar_t cls[16], title[64];
    GetClassNameW(hWnd, cls, 16);
    GetWindowTextW(hWnd, title, 64);
    // #32770 is the system's dialog class, which message boxes use too.
    if (wcscmp(cls, L"#32770") == 0 && wcscmp(title, s->caption) == 0) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

CaughtBox CatchMessageBox(const wchar_t* pszCaption, const std::function<void()>& fn,
                          unsigned timeoutMs) {
    CaughtBox box;
    std::atomic<bool> done{false};
    const DWORD tid = GetCurrentThreadId();
    std::thread watcher([&] {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        while (!done && GetTickCount64() < deadline) {
            Search s{tid, pszCaption, nullptr};
            EnumThreadWindows(tid, FindBox, reinterpret_cast<LPARAM>(&s));
            if (s.found) {
                // The text is the static control with id 0xFFFF.
                wchar_t text[2048] = L"";
                GetDlgItemTextW(s.found, 0xFFFF, text, 2048);
                box.bShown = true;
                box.strText = text;
                PostMessageW(s.found, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    fn();
    done = true;
    // The watcher writes box through a reference, so it must have ended before box is returned.
    watcher.join();
    return box;
}
