// Loading the language libraries beside the test, and creating their dialogs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace langtest {

// The folder of the running executable, with a trailing backslash.
std::wstring ExeDir();

// A language library loaded with LoadLibraryW, freed on destruction.
class LangLib {
public:
    explicit LangLib(const wchar_t* code);
    ~LangLib();
    LangLib(const LangLib&) = delete;
    LangLib& operator=(const LangLib&) = delete;
    HMODULE get() const { return hMod; }
    const wchar_t* code() const { return pCode; }
    std::wstring String(UINT id) const;   // empty when missing
private:
    HMODULE hMod = nullptr;
    const wchar_t* pCode;
};

inline constexpr const wchar_t* kCodes[] = {L"ENU", L"JPN"};

// Registers the common control classes that the templates use.
void InitControls();

// Creates a template of the library as a modeless dialog with a do-nothing dialog
// procedure. Child templates (the preference pages) get a hidden host window as
// parent. Destroys the dialog (and host) on destruction.
class Dialog {
public:
    Dialog(HMODULE lib, int id);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    HWND get() const { return hDlg; }
    HWND Item(int id) const { return GetDlgItem(hDlg, id); }
    // Children in z-order (template order).
    std::vector<HWND> Children() const;
private:
    HWND hHost = nullptr;
    HWND hDlg = nullptr;
};

std::wstring ClassOf(HWND h);
std::wstring TextOf(HWND h);
// Window rectangle in the parent's client coordinates.
RECT RectInParent(HWND h);

} // namespace langtest
