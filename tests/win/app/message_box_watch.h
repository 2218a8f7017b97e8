// Catches a message box that the code under test shows on this thread: a watcher
// thread waits for the box, records its text and closes it with OK.
#pragma once

#include <functional>
#include <string>

struct CaughtBox {
    bool bShown = false;
    std::wstring strText;
};

// Runs fn; a box captioned pszCaption that appears within the timeout is read and
// dismissed.
CaughtBox CatchMessageBox(const wchar_t* pszCaption, const std::function<void()>& fn,
                          unsigned timeoutMs = 5000);
