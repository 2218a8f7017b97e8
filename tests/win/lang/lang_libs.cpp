/*
 * Gives the language tests access to the KTXLang_ libraries in the executable's folder and to the
 * dialogs inside them. LangLib builds the path from ExeDir and a language code and holds the
 * module; its handle then goes to Dialog, which creates a template from it. Neither constructor
 * reports failure, so callers check get() for null. A LangLib has to outlive the dialogs made from
 * it.
 */
#include "lang_libs.h"

#include <commctrl.h>

namespace langtest {

std::wstring ExeDir() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    // The + 1 keeps the backslash. Without any separator find_last_of gives npos, npos + 1 wraps
    // to 0, and the result is empty.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Only the pointer to the code is stored, so the caller's text must live as long as this object.
LangLib::LangLib(const wchar_t* code) : pCode(code) {
    const std::wstring path = ExeDir() + L"KTXLang_" + code + L".dll";
    hMod = LoadLibraryW(path.c_str());
}

LangLib::~LangLib() {
    if (hMod) FreeLibrary(hMod);
}

std::wstring LangLib::String(UINT id) const {
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out the resource text in place.
    const int n = LoadStringW(hMod, id, reinterpret_cast<LPWSTR>(&text), 0);
    // The length is needed because string resources are not null-terminated.
    return n > 0 ? std::wstring(text, n) : std::wstring();
}

void InitControls() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                              ICC_UPDOWN_CLASS | ICC_TREEVIEW_CLASSES |
                                              ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
}

namespace {
INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

bool IsChildTemplate(HMODULE lib, int id) {
    HRSRC res = FindResourceW(lib, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!res) return false;
    const auto* words = static_cast<const WORD*>(LockResource(LoadResource(lib, res)));
    if (!words) return false;
    // DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, style; DLGTEMPLATE: style first.
    DWORD style = 0;
    // An extended template starts with the words 1 and 0xFFFF. Its style lies at byte 2 + 2 + 4 +
    // 4 = 12, which is word 6.
    if (words[0] == 1 && words[1] == 0xFFFF)
        memcpy(&style, words + 6, sizeof(style));
    else
        memcpy(&style, words, sizeof(style));
    return (style & WS_CHILD) != 0;
}
} // namespace

Dialog::Dialog(HMODULE lib, int id) {
    if (IsChildTemplate(lib, id)) {
        hHost = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 800,
                                600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    hDlg = CreateDialogParamW(lib, MAKEINTRESOURCEW(id), hHost, PlainDialogProc, 0);
}

Dialog::~Dialog() {
    // The dialog goes before its host, because destroying the host would destroy the child too and
    // leave hDlg stale.
    if (hDlg) DestroyWindow(hDlg);
    if (hHost) DestroyWindow(hHost);
}

std::vector<HWND> Dialog::Children() const {
    std::vector<HWND> out;
    for (HWND h = GetWindow(hDlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

std::wstring TextOf(HWND h) {
    const int n = GetWindowTextLengthW(h);
    // One extra character makes room for the terminator, which the resize drops again.
    std::wstring text(n + 1, L'\0');
    GetWindowTextW(h, text.data(), n + 1);
    text.resize(n);
    return text;
}

RECT RectInParent(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    // Passing the RECT as two points converts both corners in one call.
    MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace langtest
