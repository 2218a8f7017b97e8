// A small program with the controls whole-program tests meet, for ktprobe's own tests:
// a frame with a toolbar, a three-pane status bar and a trackbar; a settings dialog; a
// message box; and a window of known colours for the screenshot helpers.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "probe_target.h"

namespace {

constexpr int kToolbarId = 200, kStatusId = 300, kTrackId = 400;
constexpr int kCmdOne = 101, kCmdTwo = 102, kCmdThree = 103;
constexpr int kCmdDialog = 201, kCmdMessage = 202, kCmdIgnoreClose = 203, kCmdQuit3 = 204,
              kCmdFlip = 205, kCmdOpenHandles = 206;
// Each corner marker differs from the fill and from the other, so a shifted or mirrored capture
// shows the wrong colour at a known pixel.
constexpr COLORREF kFill = RGB(40, 160, 90), kTopLeft = RGB(250, 20, 30), kBottomRight = RGB(20, 30, 250);
constexpr int kMarker = 16;

HINSTANCE gInst;
HWND gStatus, gToolbar, gTrack;
// Set by kCmdIgnoreClose and not cleared again; from then on the frame swallows WM_CLOSE, but
// kCmdQuit3 still ends the program.
bool gIgnoreClose = false;

// SendMessageW returns after the status bar has handled the text, so a temporary string may be
// passed here.
void SetPane(int pane, const std::wstring& text) {
    SendMessageW(gStatus, SB_SETTEXTW, pane, reinterpret_cast<LPARAM>(text.c_str()));
}

// The dialog reports its outcome in pane 2 of the frame, where it can still be read after the
// dialog is gone.
INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        // These starting values make an untouched dialog report name=initial, combo=0 and
        // radio=left on OK.
        SetDlgItemTextW(dlg, IDC_PROBE_EDIT, L"initial");
        HWND combo = GetDlgItem(dlg, IDC_PROBE_COMBO);
        for (const wchar_t* item : {L"Alpha", L"Beta", L"Gamma"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        CheckDlgButton(dlg, IDC_PROBE_RADIO_A, BST_CHECKED);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_PROBE_COMBO:
            // Windows sends CBN_SELCHANGE for a user's choice but not for CB_SETCURSEL, so code
            // that sets the selection by message must send the notification itself to make the
            // "picked" text appear.
            if (HIWORD(wp) == CBN_SELCHANGE) {
                wchar_t item[64] = {};
                HWND combo = GetDlgItem(dlg, IDC_PROBE_COMBO);
                SendMessageW(combo, CB_GETLBTEXT, SendMessageW(combo, CB_GETCURSEL, 0, 0),
                             reinterpret_cast<LPARAM>(item));
                SetDlgItemTextW(dlg, IDC_PROBE_PICKED, (std::wstring(L"picked ") + item).c_str());
            }
            return TRUE;
        case IDC_PROBE_CHECK:
            if (HIWORD(wp) == BN_CLICKED) SetDlgItemTextW(dlg, IDC_PROBE_CLICKED, L"clicked");
            return TRUE;
        case IDOK: {
            wchar_t name[128] = {};
            GetDlgItemTextW(dlg, IDC_PROBE_EDIT, name, 128);
            wchar_t line[256];
            // The name holds at most 127 characters, which leaves ample room in the 256 for the
            // fixed words and numbers. Only radio B is read, so "left" also stands for neither
            // button being set.
            swprintf(line, 256, L"name=%ls check=%u combo=%d radio=%ls", name,
                     IsDlgButtonChecked(dlg, IDC_PROBE_CHECK),
                     static_cast<int>(SendDlgItemMessageW(dlg, IDC_PROBE_COMBO, CB_GETCURSEL, 0, 0)),
                     IsDlgButtonChecked(dlg, IDC_PROBE_RADIO_B) ? L"right" : L"left");
            SetPane(2, line);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            SetPane(2, L"cancelled");
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Runs inside the frame's WM_CREATE, before MakeWindow has returned the handle, which is why the
// frame comes in as a parameter.
void CreateBars(HWND frame) {
    gToolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP, 0, 0, 0, 0,
                               frame, reinterpret_cast<HMENU>(kToolbarId), gInst, nullptr);
    // The toolbar needs the structure size before any button is added.
    SendMessageW(gToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // The items start in different states: One enabled, Two disabled, Three enabled and checked,
    // with a separator between Two and Three that takes an index but has command id 0.
    TBBUTTON buttons[] = {
        {I_IMAGENONE, kCmdOne, TBSTATE_ENABLED, BTNS_BUTTON | BTNS_AUTOSIZE, {}, 0, reinterpret_cast<INT_PTR>(L"One")},
        {I_IMAGENONE, kCmdTwo, 0, BTNS_BUTTON | BTNS_AUTOSIZE, {}, 0, reinterpret_cast<INT_PTR>(L"Two")},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {I_IMAGENONE, kCmdThree, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECK | BTNS_AUTOSIZE, {}, 0,
         reinterpret_cast<INT_PTR>(L"Three")},
    };
    SendMessageW(gToolbar, TB_ADDBUTTONSW, 4, reinterpret_cast<LPARAM>(buttons));
    SendMessageW(gToolbar, TB_AUTOSIZE, 0, 0);

    gStatus = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0,
                              0, 0, frame, reinterpret_cast<HMENU>(kStatusId), gInst, nullptr);
    // Right edges in client coordinates; -1 runs the last pane to the window's edge.
    int edges[] = {200, 400, -1};
    SendMessageW(gStatus, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    SetPane(0, L"Ready");
    SetPane(1, L"Pane two");
    // The check mark is not in the Western Windows code page, so a reader that goes through that
    // page cannot return this text intact.
    SetPane(2, L"Gr\u00f6\u00dfe \u2713");

    gTrack = CreateWindowExW(0, TRACKBAR_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | TBS_HORZ, 20, 80, 300, 30,
                             frame, reinterpret_cast<HMENU>(kTrackId), gInst, nullptr);
    SendMessageW(gTrack, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    SendMessageW(gTrack, TBM_SETPOS, TRUE, 20);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        CreateBars(hwnd);
        return 0;
    case WM_SIZE:
        // Neither bar follows the frame by itself. Both work out their own place from the parent,
        // so the zero sizes passed here are enough.
        SendMessageW(gToolbar, TB_AUTOSIZE, 0, 0);
        SendMessageW(gStatus, WM_SIZE, 0, 0);
        return 0;
    case WM_HSCROLL:
        // The position is asked from the control because wParam carries it for the thumb codes
        // alone. A move to 30 shows "slider=30", and the end of tracking "slider=30 end".
        if (reinterpret_cast<HWND>(lp) == gTrack) {
            int pos = static_cast<int>(SendMessageW(gTrack, TBM_GETPOS, 0, 0));
            SetPane(1, L"slider=" + std::to_wstring(pos) + (LOWORD(wp) == TB_ENDTRACK ? L" end" : L""));
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case kCmdOne: SetPane(0, L"command 101"); return 0;
        // Modal: the case does not return until the dialog closes, so whoever sent this command,
        // rather than posting it, waits that long.
        case kCmdDialog: DialogBoxW(gInst, MAKEINTRESOURCEW(IDD_PROBE_DIALOG), hwnd, DialogProc); return 0;
        case kCmdMessage: {
            // Also modal. The pane shows the button's numeric id: Yes gives answer=6, No gives
            // answer=7.
            int answer = MessageBoxW(hwnd, L"Disk is full.\nFree some space.", L"Probe Target",
                                     MB_YESNO | MB_ICONWARNING);
            SetPane(2, L"answer=" + std::to_wstring(answer));
            return 0;
        }
        case kCmdIgnoreClose: gIgnoreClose = true; return 0;
        // Ends the message loop without closing the windows; the 3 becomes the process exit code
        // through msg.wParam.
        case kCmdQuit3: PostQuitMessage(3); return 0;
        case kCmdOpenHandles:
            // Held until exit: something for a handle count to see.
            for (int i = 0; i < 50; ++i) CreateEventW(nullptr, TRUE, FALSE, nullptr);
            return 0;
        case kCmdFlip: {
            // Reads each state and writes its opposite, so a second flip restores button Two's
            // enabled state and button Three's check.
            LRESULT enabled = SendMessageW(gToolbar, TB_ISBUTTONENABLED, kCmdTwo, 0);
            SendMessageW(gToolbar, TB_ENABLEBUTTON, kCmdTwo, !enabled);
            LRESULT checked = SendMessageW(gToolbar, TB_ISBUTTONCHECKED, kCmdThree, 0);
            SendMessageW(gToolbar, TB_CHECKBUTTON, kCmdThree, !checked);
            return 0;
        }
        }
        break;
    case WM_CLOSE:
        // Returning here keeps WM_CLOSE from DefWindowProcW, which would destroy the window.
        if (gIgnoreClose) return 0;
        break;
    // The colour window's procedure has no such case, so closing that window leaves the program
    // running.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK ColourProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        auto fill = [dc](RECT r, COLORREF c) {
            HBRUSH b = CreateSolidBrush(c);
            FillRect(dc, &r, b);
            DeleteObject(b);
        };
        // The order matters: the fill covers the whole client area, then the markers go on top of
        // it.
        fill(rc, kFill);
        fill({0, 0, kMarker, kMarker}, kTopLeft);
        // Right and bottom edges are exclusive: in a client area 300 wide the marker covers
        // columns 284 to 299.
        fill({rc.right - kMarker, rc.bottom - kMarker, rc.right, rc.bottom}, kBottomRight);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A failed registration is not checked here; the window creation then fails as well and wWinMain
// sees the null handle.
HWND MakeWindow(const wchar_t* cls, WNDPROC proc, const wchar_t* title, int x, int y, int w, int h) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = gInst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, title, WS_OVERLAPPEDWINDOW, x, y, w, h, nullptr, nullptr, gInst, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, LPWSTR, int) {
    // Must come first, since MakeWindow and CreateBars both use gInst.
    gInst = inst;
    // Registers the toolbar, status bar and trackbar classes that CreateBars needs while the frame
    // is being created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    HWND frame = MakeWindow(L"KtProbeTarget", FrameProc, L"Probe Target", 100, 100, 640, 400);
    HWND colour = MakeWindow(L"KtProbeColour", ColourProc, L"Probe Colour", 800, 100, 320, 240);
    if (!frame || !colour) return 2;
    ShowWindow(frame, SW_SHOW);
    ShowWindow(colour, SW_SHOW);
    MSG msg;
    // The comparison with 0 ends the loop on WM_QUIT, which returns 0, and also on an error, which
    // returns -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // F5 anywhere in the program, as an accelerator would take it.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_F5) {
            SetPane(0, L"key F5");
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
