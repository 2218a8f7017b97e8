// The common dialogs run for real: a timer answers them as a user would.
#include <gtest/gtest.h>

#include <objbase.h>

#include "fwtest_support.h"

namespace {

// Text for AnswerDialog to enter; when empty, the dialog is accepted as it stands. The callbacks
// receive no test data, so each test sets this and resets g_answered before starting its timer.
std::wstring g_typeName;
int g_answered = 0;

// Returning TRUE lets the enumeration go on to the next window; FALSE ends it, so at most one
// dialog is answered per pass.
BOOL CALLBACK AnswerDialog(HWND hWnd, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(hWnd, cls, 64);
    if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(hWnd)) return TRUE;
    if (!g_typeName.empty()) {
        // The explorer-style dialog's file name box is combo box 0x47c (edit 0x480 in older layouts).
        if (!SetDlgItemTextW(hWnd, 0x47c, g_typeName.c_str())) SetDlgItemTextW(hWnd, 0x480, g_typeName.c_str());
    }
    // Posted rather than sent, so the enumeration and the timer callback have returned before the
    // dialog handles OK and starts to close.
    PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
    ++g_answered;
    return FALSE;
}

void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer repeats every 300 ms until it is killed. Once a dialog has been answered the later
    // ticks do nothing; before that, each tick searches again.
    if (g_answered) return;
    EnumThreadWindows(GetCurrentThreadId(), AnswerDialog, 0);
    (void)id;
}

TEST(CommonDialogs, OpenDialogReturnsTheTypedPath) {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    const std::wstring file = std::wstring(dir) + L"kfw_open_test.avi";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    g_typeName = file;
    g_answered = 0;
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                    L"Movies (*.avi)|*.avi|All files (*.*)|*.*||");
    dlg.m_ofn.nFilterIndex = 2;
    // The timer belongs to no window, so the dialog's own modal message loop dispatches it while
    // DoModal blocks this thread.
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, AnswerTimer);
    const INT_PTR result = dlg.DoModal();
    KillTimer(nullptr, timer);
    DeleteFileW(file.c_str());
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(lstrcmpiW(dlg.GetPathName().c_str(), file.c_str()), 0) << dlg.GetPathName();
    EXPECT_EQ(dlg.GetFileExt(), L"avi");
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2u);
}

TEST(CommonDialogs, FolderBrowserOpensOnTheGivenFolder) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    wchar_t windir[MAX_PATH] = {};
    GetWindowsDirectoryW(windir, MAX_PATH);
    std::wstring path = windir;
    g_typeName.clear();
    g_answered = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, AnswerTimer);
    const BOOL chosen = AfxBrowseForFolder(nullptr, L"Choose a folder", path);
    KillTimer(nullptr, timer);
    OleUninitialize();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(lstrcmpiW(path.c_str(), windir), 0) << path;   // OK without a change keeps the start folder
}

} // namespace
