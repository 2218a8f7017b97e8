// Shows a dialog of a language library on screen, the way the program arranges it,
// for looking at it (screenshots): lang_preview CODE DIALOG [FORMAT] [SECONDS]
// Pages appear inside the preferences dialog; FORMAT picks the encoder page's group.
#include "dialog_expectations.h"
#include "lang_libs.h"
#include "resource.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>

using namespace langtest;

namespace {
// TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for other messages leaves
// them to the default dialog handling.
INT_PTR CALLBACK PlainProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
} // namespace

// Exit codes tell where it stopped: 2 for too few arguments, 3 when the library did not load, 4
// when the top dialog and 5 when the page could not be created, and 0 after the window was shown.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    const std::wstring code = argv[1];
    const int id = _wtoi(argv[2]);
    const int format = argc > 3 ? _wtoi(argv[3]) : 1;
    const int seconds = argc > 4 ? _wtoi(argv[4]) : 30;

    InitControls();
    LangLib lib(code.c_str());
    if (!lib.get()) return 3;

    HWND top = nullptr;
    // These two stand on their own. Any other id is taken as a page and is created inside a
    // preferences dialog.
    if (id == IDD_ABOUTBOX || id == IDD_PREFS) {
        top = CreateDialogParamW(lib.get(), MAKEINTRESOURCEW(id), nullptr, PlainProc, 0);
    } else {
        top = CreateDialogParamW(lib.get(), MAKEINTRESOURCEW(IDD_PREFS), nullptr, PlainProc, 0);
        if (!top) return 4;
        SetWindowTextW(top, lib.String(IDS_PREFS_TITLE).c_str());
        HWND tree = GetDlgItem(top, IDC_PREFS_TREE);
        // An id that is neither the capture nor the encoder page gets the About caption.
        const int pageCaption = id == IDD_PAGE_CAPTURE ? IDS_PAGE_CAPTURE
                              : id == IDD_PAGE_ENCMUX  ? IDS_PAGE_ENCMUX
                                                       : IDS_PAGE_ABOUT;
        for (int caption : {IDS_PAGE_CAPTURE, IDS_PAGE_ENCMUX, IDS_PAGE_ABOUT}) {
            // A named copy is needed because pszText wants a writable buffer that lives through
            // the insert message.
            std::wstring text = lib.String(caption);
            TVINSERTSTRUCTW ins{};
            ins.hParent = TVI_ROOT;
            ins.hInsertAfter = TVI_LAST;
            ins.item.mask = TVIF_TEXT;
            ins.item.pszText = text.data();
            HTREEITEM item = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
            if (caption == pageCaption) TreeView_SelectItem(tree, item);
        }
        SetDlgItemTextW(top, IDC_PREFS_CAPTION, lib.String(pageCaption).c_str());
        RECT r{};
        GetWindowRect(GetDlgItem(top, IDC_PREFS_PAGE_FRAME), &r);
        // The page will be a child of top, so the frame's screen rectangle is converted to top's
        // client coordinates. The inset then leaves 2 pixels free on each side: 200..600 across
        // becomes 202..598, a page 396 wide.
        MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
        InflateRect(&r, -2, -2);
        HWND page = CreateDialogParamW(lib.get(), MAKEINTRESOURCEW(id), top, PlainProc, 0);
        if (!page) return 5;
        if (id == IDD_PAGE_ENCMUX) {
            const std::set<int> shown = EncMuxShownFor(format);
            // Controls in the format set are shown or hidden by FORMAT, after those that no format
            // shows have been hidden.
            for (int c : EncMuxNeverShown()) ShowWindow(GetDlgItem(page, c), SW_HIDE);
            for (int c : EncMuxFormatControls())
                ShowWindow(GetDlgItem(page, c), shown.count(c) ? SW_SHOW : SW_HIDE);
            // Format 3 reuses the encoder label for the MJPEG quality.
            SetDlgItemTextW(page, IDC_EM_VIDEO_LABEL, lib.String(format == 3 ? IDS_MJPEG_QUALITY : IDS_VIDEO_ENCODER).c_str());
            SetDlgItemTextW(page, IDC_EM_MJPEG_QUALITY_TEXT, L"75");
        }
        if (id == IDD_PAGE_CAPTURE) {
            SetDlgItemTextW(page, IDC_CAP_RECPATH, L"C:\\Users\\Public\\Videos\\Kestrel");
            SetDlgItemTextW(page, IDC_CAP_SNAPPATH, L"C:\\Users\\Public\\Pictures");
            SetDlgItemTextW(page, IDC_CAP_QUALITY_TEXT, L"16");
            HWND lang = GetDlgItem(page, IDC_CAP_LANGUAGE);
            SendMessageW(lang, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"English"));
            SendMessageW(lang, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"\u65e5\u672c\u8a9e"));
            // The index follows the order of the two CB_ADDSTRING calls above: 0 is English, 1
            // Japanese.
            SendMessageW(lang, CB_SETCURSEL, code == L"JPN" ? 1 : 0, 0);
        }
        MoveWindow(page, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        ShowWindow(page, SW_SHOW);
    }
    if (!top) return 4;
    SetWindowPos(top, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(top, SW_SHOW);
    // With no window, the timer posts WM_TIMER to this thread's queue with a null hwnd. The loop
    // below looks for just that, so timers belonging to a dialog or control do not end the
    // preview.
    SetTimer(nullptr, 1, seconds * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;
        // IsDialogMessageW handles keys such as Tab; a message it has processed must not be
        // dispatched again.
        if (!IsDialogMessageW(top, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    DestroyWindow(top);
    return 0;
}
