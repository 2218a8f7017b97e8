// Reading and setting controls of another process, and sending it messages.
#include "probe.h"

#include <commctrl.h>

#include <cwchar>

namespace ktprobe {

namespace {

// Takes the window plus at most maxRest further arguments. Too few are not caught here, so a
// command that needs one checks rest itself. As with PickOne, callers return at once on a non-zero
// result.
int OneControl(Args& args, const wchar_t* usage, HWND& h, std::vector<std::wstring>& rest, size_t maxRest) {
    auto pos = args.Positional();
    if (pos.empty() || pos.size() > 1 + maxRest || !args.Leftover().empty()) return Usage(usage);
    std::wstring error;
    if (!ParseWindow(pos[0], h, error)) return Fail(error);
    rest.assign(pos.begin() + 1, pos.end());
    return kOk;
}

// Tells the parent what a user's change would tell it.
void Notify(HWND control, WORD code) {
    // The control's id goes in the low word and the notification code in the high word. The answer
    // is ignored: the change has been made whether or not the parent reacts.
    LRESULT r = 0;
    SendWait(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
             reinterpret_cast<LPARAM>(control), r);
}

// Item texts of a combo box or list box; the system marshals these messages itself.
struct ItemMessages {
    // Combo boxes and list boxes have the same operations under different message numbers; this
    // table lets ReadItems and ItemsCommand serve both.
    UINT count, cursel, setcursel, textlen, text, err;
    WORD selchange;
};
constexpr ItemMessages kCombo{CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<UINT>(CB_ERR), CBN_SELCHANGE};
constexpr ItemMessages kList{LB_GETCOUNT, LB_GETCURSEL, LB_SETCURSEL, LB_GETTEXTLEN, LB_GETTEXT, static_cast<UINT>(LB_ERR), LBN_SELCHANGE};

// False means that the control did not answer or reported an error; items may then hold the
// entries read so far.
bool ReadItems(HWND h, const ItemMessages& m, std::vector<std::wstring>& items) {
    LRESULT count = 0;
    if (!SendWait(h, m.count, 0, 0, count) || count < 0) return false;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT len = 0;
        if (!SendWait(h, m.textlen, i, 0, len) || len < 0) return false;
        std::wstring text(static_cast<size_t>(len) + 1, L'\0');
        LRESULT got = 0;
        if (!SendWait(h, m.text, i, reinterpret_cast<LPARAM>(text.data()), got)) return false;
        // The reported length can be larger than the text, so the string is cut at its first
        // terminator.
        text.resize(wcsnlen(text.c_str(), text.size()));
        items.push_back(text);
    }
    return true;
}

int ItemsCommand(Args& args, const ItemMessages& m, const wchar_t* usage) {
    // Taken first because it decides how many arguments may follow: with --text there is no index,
    // without it there may be one.
    bool byText = false;
    std::wstring wanted = args.Option(L"--text", &byText);
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = OneControl(args, usage, h, rest, byText ? 0 : 1)) return rc;
    std::vector<std::wstring> items;
    if (!ReadItems(h, m, items)) return Fail(L"the control does not answer as a list");
    // -2 stands for "no change asked", since -1 is itself a request that clears the selection.
    long long index = -2;
    if (byText) {
        // The match is exact and case-sensitive, and the first of several equal items is chosen.
        for (size_t i = 0; i < items.size() && index < 0; ++i)
            if (items[i] == wanted) index = static_cast<long long>(i);
        if (index < 0) return Fail(L"no item \"" + wanted + L"\"");
    } else if (!rest.empty() && !ParseNumber(rest[0], index)) {
        return Usage(usage);
    }
    if (index != -2) {
        if (index >= static_cast<long long>(items.size())) return Fail(L"no item " + std::to_wstring(index));
        LRESULT r = 0;
        if (!SendWait(h, m.setcursel, static_cast<WPARAM>(index), 0, r)) return Fail(L"the control does not answer");
        // Sent after the selection is set, so a parent that reads the control while handling this
        // finds the new item.
        Notify(h, m.selchange);
    }
    LRESULT sel = -1;
    SendWait(h, m.cursel, 0, 0, sel);
    PutHwnd("hwnd", h);
    PutInt("count", static_cast<long long>(items.size()));
    // err is an unsigned 32-bit value, so in a 64-bit build it does not equal a sign-extended -1.
    // That one is printed as it is, and either form comes out as -1.
    PutInt("sel", sel == static_cast<LRESULT>(m.err) ? -1 : sel);
    std::wstring selText;
    // With nothing selected, seltext is printed empty.
    if (sel >= 0 && sel < static_cast<LRESULT>(items.size())) selText = items[static_cast<size_t>(sel)];
    Put("seltext", selText);
    std::wstring text;
    if (ControlText(h, text)) Put("text", text);
    for (size_t i = 0; i < items.size(); ++i) Put("item" + std::to_string(i), items[i]);
    return kOk;
}

struct NamedMessage {
    const wchar_t* name;
    UINT value;
};
constexpr NamedMessage kMessages[] = {
    {L"WM_CLOSE", WM_CLOSE},       {L"WM_COMMAND", WM_COMMAND}, {L"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {L"WM_KEYDOWN", WM_KEYDOWN},   {L"WM_KEYUP", WM_KEYUP},     {L"WM_CHAR", WM_CHAR},
    {L"WM_TIMER", WM_TIMER},       {L"WM_NULL", WM_NULL},       {L"WM_USER", WM_USER},
    {L"WM_APP", WM_APP},           {L"WM_HSCROLL", WM_HSCROLL}, {L"WM_VSCROLL", WM_VSCROLL},
    {L"WM_DEVICECHANGE", WM_DEVICECHANGE}, {L"WM_POWERBROADCAST", WM_POWERBROADCAST},
};

// A number, a message name, or NAME+N (WM_USER+200).
bool ParseMessage(const std::wstring& text, long long& value) {
    if (ParseNumber(text, value)) return true;
    size_t plus = text.find(L'+');
    // Without a plus sign, plus is npos and the whole text is taken as the name. WM_USER+200 gives
    // 1024 + 200 = 1224.
    std::wstring name = text.substr(0, plus);
    long long offset = 0;
    if (plus != std::wstring::npos && !ParseNumber(text.substr(plus + 1), offset)) return false;
    for (const auto& m : kMessages) {
        if (_wcsicmp(m.name, name.c_str()) == 0) {
            value = static_cast<long long>(m.value) + offset;
            return true;
        }
    }
    return false;
}

int MessageCommand(Args& args, bool send) {
    const wchar_t* usage = send ? L"send WINDOW MESSAGE [WPARAM [LPARAM]] [--timeout MS]"
                                : L"post WINDOW MESSAGE [WPARAM [LPARAM]]";
    long long timeout = 5000;
    bool hasTimeout = false;
    std::wstring t = args.Option(L"--timeout", &hasTimeout);
    // A timeout has a meaning for send alone, so post rejects the option.
    if (hasTimeout && (!send || !ParseNumber(t, timeout) || timeout < 0)) return Usage(usage);
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = OneControl(args, usage, h, rest, 3)) return rc;
    long long msg = 0, wp = 0, lp = 0;
    if (rest.empty() || !ParseMessage(rest[0], msg) || (rest.size() > 1 && !ParseNumber(rest[1], wp)) ||
        (rest.size() > 2 && !ParseNumber(rest[2], lp)))
        return Usage(usage);
    if (!send) {
        // Success means that the message is in the queue, not that the window has handled it.
        if (!PostMessageW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp), static_cast<LPARAM>(lp)))
            return Fail(L"cannot post the message (error " + std::to_wstring(GetLastError()) + L")");
        return kOk;
    }
    LRESULT r = 0;
    if (!SendWait(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp), static_cast<LPARAM>(lp), r,
                  static_cast<UINT>(timeout)))
        return Fail(L"no answer within " + std::to_wstring(timeout) + L" ms");
    PutInt("result", r);
    return kOk;
}

}  // namespace

int CmdText(Args& args) {
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = OneControl(args, L"text WINDOW", h, rest, 0)) return rc;
    std::wstring text;
    if (!ControlText(h, text)) return Fail(L"the window does not answer WM_GETTEXT");
    Put("text", text);
    return kOk;
}

int CmdSetText(Args& args) {
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = OneControl(args, L"settext WINDOW TEXT", h, rest, 1)) return rc;
    if (rest.size() != 1) return Usage(L"settext WINDOW TEXT");
    LRESULT r = 0;
    // The system carries WM_SETTEXT's string across processes, so a local pointer works here,
    // unlike the status bar and toolbar queries that need a RemoteBuffer.
    if (!SendWait(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(rest[0].c_str()), r) || !r)
        return Fail(L"the window refused the text");
    std::wstring text;
    // Prints what the control now holds, which can differ from the text that was sent.
    ControlText(h, text);
    Put("text", text);
    return kOk;
}

int CmdCheck(Args& args) {
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    const wchar_t* usage = L"check WINDOW [0|1|2]";
    if (int rc = OneControl(args, usage, h, rest, 1)) return rc;
    LRESULT state = 0;
    if (!SendWait(h, BM_GETCHECK, 0, 0, state)) return Fail(L"the button does not answer");
    if (!rest.empty()) {
        long long want = 0;
        if (!ParseNumber(rest[0], want) || want < 0 || want > 2) return Usage(usage);
        // A button already in the wanted state gets no click notification, so the parent does not
        // react twice.
        if (want != state) {
            LRESULT r = 0;
            SendWait(h, BM_SETCHECK, static_cast<WPARAM>(want), 0, r);
            // BM_SETCHECK changes the mark without telling the parent, so the click is reported
            // separately.
            Notify(h, BN_CLICKED);
        }
        // Read again because the parent's click handler may have changed the state.
        SendWait(h, BM_GETCHECK, 0, 0, state);
    }
    PutHwnd("hwnd", h);
    PutInt("check", state);
    PutInt("enabled", IsWindowEnabled(h) ? 1 : 0);
    return kOk;
}

int CmdCombo(Args& args) {
    return ItemsCommand(args, kCombo, L"combo WINDOW [INDEX | --text ITEM]");
}

int CmdListBox(Args& args) {
    return ItemsCommand(args, kList, L"listbox WINDOW [INDEX | --text ITEM]");
}

int CmdClick(Args& args) {
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    if (int rc = OneControl(args, L"click WINDOW", h, rest, 0)) return rc;
    if (!IsWindowEnabled(h)) return Fail(L"the button is disabled");
    // A click may start a modal loop (a dialog, a message box) in the target; do not wait for it.
    LRESULT r = 0;
    // After 2 seconds without an answer the command still succeeds and prints pending=1; the click
    // may be sitting in a dialog it opened.
    bool done = SendWait(h, BM_CLICK, 0, 0, r, 2000);
    PutInt("pending", done ? 0 : 1);
    return kOk;
}

int CmdCommand(Args& args) {
    HWND h = nullptr;
    std::vector<std::wstring> rest;
    const wchar_t* usage = L"command WINDOW ID [CODE]";
    if (int rc = OneControl(args, usage, h, rest, 2)) return rc;
    long long id = 0, code = 0;
    if (rest.empty() || !ParseNumber(rest[0], id) || (rest.size() > 1 && !ParseNumber(rest[1], code)))
        return Usage(usage);
    // Posted so that a command which opens a modal dialog does not hold up the caller. The zero
    // lParam names no control, as for a menu command, and id and code are cut to 16 bits.
    if (!PostMessageW(h, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0))
        return Fail(L"cannot post WM_COMMAND");
    return kOk;
}

int CmdSend(Args& args) { return MessageCommand(args, true); }
int CmdPost(Args& args) { return MessageCommand(args, false); }

}  // namespace ktprobe
