// Message boxes (and other dialogs) raised by a process.
#include "probe.h"

#include <cwchar>

namespace ktprobe {

namespace {

// System dialogs, message boxes among them, are windows of this class, so the class alone cannot
// tell a message box from another dialog.
constexpr wchar_t kDialogClass[] = L"#32770";
// Control id of the static text in a message box. CmdMsgBox looks the message up by it.
constexpr int kMessageTextId = 0xFFFF;

// EnumWindows walks the top-level windows from the top of the z-order down, and the result keeps
// that order. CmdMsgBox relies on it when it takes element 0. Hidden dialogs are left out; pid
// counts only if hasPid is set.
std::vector<HWND> Dialogs(long long pid, bool hasPid) {
    struct Ctx {
        std::vector<HWND> out;
        long long pid;
        bool hasPid;
    } ctx{{}, pid, hasPid};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            if (IsWindowVisible(h) && ClassOf(h) == kDialogClass &&
                (!c->hasPid || PidOf(h) == static_cast<DWORD>(c->pid)))
                c->out.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.out;
}

bool IsButton(HWND h) {
    if (_wcsicmp(ClassOf(h).c_str(), L"Button") != 0) return false;
    // Check boxes, radio buttons and group boxes share the Button class. The type is a number in
    // the low style bits, not a set of flags, so it is masked out and compared whole.
    LONG_PTR type = GetWindowLongPtrW(h, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Gives the label as the user sees it: "&Yes" becomes "Yes" and "A && B" becomes "A & B", because
// the character after an ampersand is copied unread. An ampersand at the very end stays.
std::wstring WithoutMnemonic(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

}  // namespace

int CmdMsgBox(Args& args) {
    bool hasPid = false, hasTimeout = false;
    long long pid = 0, timeout = 0;
    std::wstring p = args.Option(L"--pid", &hasPid);
    std::wstring t = args.Option(L"--timeout", &hasTimeout);
    const wchar_t* usage = L"msgbox [--pid PID] [--timeout MS]";
    if ((hasPid && !ParseNumber(p, pid)) || (hasTimeout && !ParseNumber(t, timeout)) ||
        !args.Positional().empty())
        return Usage(usage);
    // Without --timeout the end is now, so the loop below looks once and then gives up.
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout);
    std::vector<HWND> list;
    for (;;) {
        list = Dialogs(pid, hasPid);
        if (!list.empty()) break;
        if (GetTickCount64() >= end) return Fail(L"no message box");
        Sleep(50);
    }
    HWND box = list[0];  // topmost first
    PutInt("dialogs", static_cast<long long>(list.size()));
    PutHwnd("hwnd", box);
    PutInt("pid", PidOf(box));
    Put("caption", TitleOf(box));
    PutHwnd("owner", GetWindow(box, GW_OWNER));
    std::wstring text;
    // A dialog that has no control with this id still gets a text line, with an empty value.
    HWND label = GetDlgItem(box, kMessageTextId);
    if (label) ControlText(label, text);
    Put("text", text);
    // Numbers push buttons only, in child order, so the keys run button0, button1 without gaps
    // whatever other controls lie between.
    int n = 0;
    for (HWND h = GetWindow(box, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (!IsButton(h)) continue;
        std::string k = "button" + std::to_string(n++) + ".";
        std::wstring label;
        ControlText(h, label);
        PutInt(k + "id", GetDlgCtrlID(h));
        Put(k + "text", label);
        PutInt(k + "enabled", IsWindowEnabled(h) ? 1 : 0);
    }
    PutInt("buttons", n);
    return kOk;
}

int CmdPress(Args& args) {
    auto pos = args.Positional();
    const wchar_t* usage = L"press DIALOG BUTTON_ID|BUTTON_TEXT";
    if (pos.size() != 2 || !args.Leftover().empty()) return Usage(usage);
    HWND box = nullptr;
    std::wstring error;
    if (!ParseWindow(pos[0], box, error)) return Fail(error);
    long long id = 0;
    // An argument that reads as a number is taken as an id, so a button labelled "1" cannot be
    // picked by its text.
    bool byId = ParseNumber(pos[1], id);
    HWND button = nullptr;
    for (HWND h = GetWindow(box, GW_CHILD); h && !button; h = GetWindow(h, GW_HWNDNEXT)) {
        if (!IsButton(h)) continue;
        std::wstring label;
        ControlText(h, label);
        // Both sides lose their mnemonic marks and case is ignored, so "yes", "Yes" and "&Yes" all
        // find a button labelled "&Yes".
        if (byId ? GetDlgCtrlID(h) == id
                 : _wcsicmp(WithoutMnemonic(label).c_str(), WithoutMnemonic(pos[1]).c_str()) == 0)
            button = h;
    }
    if (!button) return Fail(L"no button " + pos[1] + L" in the dialog");
    // The posted WM_COMMAND goes to the dialog, not to the button, so the button's disabled state
    // would not stop it.
    if (!IsWindowEnabled(button)) return Fail(L"button " + pos[1] + L" is disabled");
    // What a click tells the dialog; posted, so that whatever the dialog does next cannot block us.
    if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                      reinterpret_cast<LPARAM>(button)))
        return Fail(L"cannot post to the dialog");
    // Success means the message was queued; the dialog may still be open when this returns.
    PutInt("id", GetDlgCtrlID(button));
    return kOk;
}

}  // namespace ktprobe
