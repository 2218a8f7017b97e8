// Status bars, toolbars and trackbars of another process.
#include "probe.h"
#include "remote.h"

#include <commctrl.h>

namespace ktprobe {

namespace {

// Resolves the first argument to a window and takes the first control of the class found for it.
// The remaining arguments go to rest unchecked, so each caller tests their number. Callers treat
// any non-zero return as the exit code, which relies on kOk being 0.
int PickOne(Args& args, const wchar_t* usage, const wchar_t* cls, HWND& out, std::vector<std::wstring>& rest) {
    auto pos = args.Positional();
    if (pos.empty() || !args.Leftover().empty()) return Usage(usage);
    HWND h = nullptr;
    std::wstring error;
    if (!ParseWindow(pos[0], h, error)) return Fail(error);
    auto list = WindowsOfClass(h, cls);
    if (list.empty()) return Fail(std::wstring(L"no ") + cls + L" in window " + pos[0]);
    out = list[0];
    rest.assign(pos.begin() + 1, pos.end());
    return kOk;
}

// The prefix p keeps the keys of several buttons apart; CmdTbState passes an empty one. The flags
// are bits of one byte: state 5 is enabled (4) plus checked (1).
void PutButtonState(const std::string& p, LRESULT state) {
    PutHex(p + "state", static_cast<unsigned long long>(state) & 0xFF);
    PutInt(p + "enabled", (state & TBSTATE_ENABLED) ? 1 : 0);
    PutInt(p + "checked", (state & TBSTATE_CHECKED) ? 1 : 0);
    PutInt(p + "pressed", (state & TBSTATE_PRESSED) ? 1 : 0);
    PutInt(p + "hidden", (state & TBSTATE_HIDDEN) ? 1 : 0);
    PutInt(p + "indeterminate", (state & TBSTATE_INDETERMINATE) ? 1 : 0);
}

}  // namespace

int CmdStatusBar(Args& args) {
    HWND sb = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = PickOne(args, L"statusbar WINDOW", STATUSCLASSNAMEW, sb, rest)) return rc;
    if (!rest.empty()) return Usage(L"statusbar WINDOW");
    constexpr int kMaxParts = 256;
    RemoteBuffer edges;
    std::wstring error;
    // SB_GETPARTS writes through a pointer that must be valid in the status bar's own process, so
    // the array lives in a remote buffer and is copied back afterwards.
    if (!edges.Open(sb, sizeof(int) * kMaxParts, error)) return Fail(error);
    LRESULT parts = 0;
    if (!SendWait(sb, SB_GETPARTS, kMaxParts, edges.Address(), parts)) return Fail(L"status bar does not answer");
    int right[kMaxParts] = {};
    if (!edges.Read(right, sizeof right)) return Fail(L"cannot read the part edges");
    LRESULT simple = 0;
    // Optional information: if this gets no answer, simple stays 0 and the command goes on.
    SendWait(sb, SB_ISSIMPLE, 0, 0, simple);
    PutHwnd("hwnd", sb);
    PutInt("parts", parts);
    PutInt("simple", simple ? 1 : 0);
    // The second bound protects right[], which has room for kMaxParts edges whatever count the
    // control returns.
    for (int i = 0; i < parts && i < kMaxParts; ++i) {
        std::string p = "part" + std::to_string(i);
        LRESULT info = 0;
        if (!SendWait(sb, SB_GETTEXTLENGTHW, i, 0, info)) return Fail(L"status bar does not answer");
        // One reply holds two values: the length in characters in the low word, the drawing type
        // in the high word.
        size_t len = LOWORD(info);
        int type = HIWORD(info);
        std::wstring text;
        // An owner-drawn part has no text of its own to fetch, so its text is printed empty and
        // the ownerdraw key tells it from a blank part.
        if (!(type & SBT_OWNERDRAW)) {
            RemoteBuffer buf;
            // Sized in bytes with room for the terminator: 5 characters need 12 bytes. The resize
            // after the read drops the terminator again.
            if (!buf.Open(sb, (len + 1) * sizeof(wchar_t), error)) return Fail(error);
            LRESULT r = 0;
            if (!SendWait(sb, SB_GETTEXTW, i, buf.Address(), r)) return Fail(L"status bar does not answer");
            text.assign(len + 1, L'\0');
            if (!buf.Read(text.data(), (len + 1) * sizeof(wchar_t))) return Fail(L"cannot read a part's text");
            text.resize(len);
        }
        Put(p, text);
        // An edge of -1 means that the part reaches the window's right border.
        PutInt(p + ".right", right[i]);
        PutInt(p + ".ownerdraw", (type & SBT_OWNERDRAW) ? 1 : 0);
        PutHex(p + ".type", static_cast<unsigned>(type));
    }
    return kOk;
}

int CmdToolbar(Args& args) {
    auto pos = args.Positional();
    if (pos.size() != 1 || !args.Leftover().empty()) return Usage(L"toolbar WINDOW");
    HWND h = nullptr;
    std::wstring error;
    if (!ParseWindow(pos[0], h, error)) return Fail(error);
    auto bars = WindowsOfClass(h, TOOLBARCLASSNAMEW);
    if (bars.empty()) return Fail(L"no toolbar in window " + pos[0]);
    PutInt("toolbars", static_cast<long long>(bars.size()));
    // Runs on across toolbars while i restarts in each: with 4 buttons on the first bar, the
    // second bar's index 0 is printed as button4.
    int n = 0;
    for (size_t t = 0; t < bars.size(); ++t) {
        HWND tb = bars[t];
        PutHwnd("toolbar" + std::to_string(t), tb);
        LRESULT count = 0;
        if (!SendWait(tb, TB_BUTTONCOUNT, 0, 0, count)) return Fail(L"toolbar does not answer");
        RemoteBuffer buf;
        // One buffer serves both queries below, so it must hold the larger of the two structures;
        // the sum does.
        if (!buf.Open(tb, sizeof(TBBUTTON) + sizeof(RECT), error)) return Fail(error);
        for (LRESULT i = 0; i < count; ++i, ++n) {
            std::string p = "button" + std::to_string(n) + ".";
            TBBUTTON b{};
            LRESULT ok = 0;
            // Cleared before each query so that the previous answer cannot be taken for the new
            // one.
            buf.Clear();
            if (!SendWait(tb, TB_GETBUTTON, i, buf.Address(), ok) || !ok || !buf.Read(&b, sizeof b))
                return Fail(L"cannot read toolbar button " + std::to_wstring(i));
            RECT rc{};
            LRESULT got = 0;
            buf.Clear();
            // A hidden button has no rectangle to give. It is still listed, with rect left at
            // zeros, because failure here does not end the command.
            if (SendWait(tb, TB_GETITEMRECT, i, buf.Address(), got) && got && buf.Read(&rc, sizeof rc))
                MapWindowPoints(tb, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
            PutHwnd(p + "toolbar", tb);
            PutInt(p + "index", i);
            PutInt(p + "id", b.idCommand);
            PutInt(p + "separator", (b.fsStyle & BTNS_SEP) ? 1 : 0);
            PutInt(p + "checkstyle", (b.fsStyle & BTNS_CHECK) ? 1 : 0);
            PutButtonState(p, b.fsState);
            PutRect(p + "rect", rc);
        }
    }
    PutInt("buttons", n);
    return kOk;
}

int CmdTbState(Args& args) {
    auto pos = args.Positional();
    long long id = 0;
    if (pos.size() != 2 || !ParseNumber(pos[1], id) || !args.Leftover().empty())
        return Usage(L"tbstate WINDOW COMMAND_ID");
    HWND h = nullptr;
    std::wstring error;
    if (!ParseWindow(pos[0], h, error)) return Fail(error);
    // The first toolbar that knows the id wins. One that lacks it, or does not answer, is passed
    // over, so the failure at the end covers both cases.
    for (HWND tb : WindowsOfClass(h, TOOLBARCLASSNAMEW)) {
        LRESULT index = -1;
        // The toolbar returns -1 for an unknown command id, while 0 is a valid index.
        if (!SendWait(tb, TB_COMMANDTOINDEX, static_cast<WPARAM>(id), 0, index) || index < 0) continue;
        LRESULT state = -1;
        if (!SendWait(tb, TB_GETSTATE, static_cast<WPARAM>(id), 0, state) || state < 0) continue;
        PutHwnd("toolbar", tb);
        PutInt("id", id);
        PutInt("index", index);
        PutButtonState("", state);
        return kOk;
    }
    return Fail(L"no toolbar button with command id " + pos[1]);
}

int CmdTrackbar(Args& args) {
    HWND tb = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = PickOne(args, L"trackbar WINDOW [POSITION]", TRACKBAR_CLASSW, tb, rest)) return rc;
    if (rest.size() > 1) return Usage(L"trackbar WINDOW [POSITION]");
    if (rest.size() == 1) {
        long long pos = 0;
        if (!ParseNumber(rest[0], pos)) return Usage(L"trackbar WINDOW [POSITION]");
        LRESULT r = 0;
        if (!SendWait(tb, TBM_SETPOS, TRUE, static_cast<LPARAM>(pos), r)) return Fail(L"trackbar does not answer");
        // The parent hears of the move as it would from the keyboard: a position, then the end.
        LRESULT now = 0;
        // Read back because the control limits the position to its range: asking for 80 on a range
        // of 0 to 50 leaves 50, and the parent should hear 50.
        SendWait(tb, TBM_GETPOS, 0, 0, now);
        // TBM_SETPOS itself tells the parent nothing, and the parent expects the scroll message
        // that matches the trackbar's direction.
        UINT msg = (GetWindowLongPtrW(tb, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
        HWND parent = GetParent(tb);
        // TB_THUMBPOSITION has the same value as SB_THUMBPOSITION, the code on which
        // CPlaybackToolBar seeks, so a slider moved from here seeks as well.
        SendWait(parent, msg, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(now)), reinterpret_cast<LPARAM>(tb), r);
        SendWait(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(tb), r);
    }
    // Queried after any move, so the printed position is what the control holds once the parent
    // has reacted.
    LRESULT lo = 0, hi = 0, pos = 0, page = 0;
    if (!SendWait(tb, TBM_GETRANGEMIN, 0, 0, lo) || !SendWait(tb, TBM_GETRANGEMAX, 0, 0, hi) ||
        !SendWait(tb, TBM_GETPOS, 0, 0, pos) || !SendWait(tb, TBM_GETPAGESIZE, 0, 0, page))
        return Fail(L"trackbar does not answer");
    PutHwnd("hwnd", tb);
    PutInt("min", lo);
    PutInt("max", hi);
    PutInt("pos", pos);
    PutInt("page", page);
    PutInt("enabled", IsWindowEnabled(tb) ? 1 : 0);
    return kOk;
}

}  // namespace ktprobe
