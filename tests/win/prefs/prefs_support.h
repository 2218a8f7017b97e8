// Shared pieces of the preferences tests: the application object (message boxes
// recorded, never shown), the language library as resource module, and running
// a modal dialog with a script that drives it from inside its loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "settings/dev_settings.h"

class CPrefsTestApp : public CWinApp {
public:
    CPrefsTestApp() : CWinApp(L"PrefsTest") {}
    int DoMessageBox(LPCWSTR lpszPrompt, UINT, LPCWSTR) override {
        boxes.push_back(lpszPrompt);
        return IDOK;
    }
    std::vector<std::wstring> boxes;
};

CPrefsTestApp& TestApp();
// Makes KTXLang_<code>.dll beside the test the resource module.
void UseLanguage(const wchar_t* pCode);

// Runs dlg.DoModal(); once its window exists, script(dlg's window) runs inside the
// modal loop. The script ends the dialog (or the run fails after timeoutMs).
INT_PTR RunModal(CDialog& dlg, const std::function<void(HWND)>& script, DWORD timeoutMs = 10000);

void PumpFor(DWORD ms);
HWND Item(HWND hParent, int id);   // descendant with that id
std::wstring TextOf(HWND h);
std::vector<std::wstring> ComboItems(HWND hCombo);
int ComboSel(HWND hCombo);
void ComboSelect(HWND hCombo, int index);   // with CBN_SELCHANGE to the parent
void Click(HWND hButton);                   // BM_CLICK
bool Checked(HWND hButton);

// A record whose every field differs from the load defaults.
DevSettings SampleSettings();

// A scratch folder under %TEMP%, removed with its files at destruction.
class CScratchDir {
public:
    CScratchDir();
    ~CScratchDir();
    const std::wstring& Path() const { return strPath; }
    std::wstring File(const wchar_t* pName) const { return strPath + L"\\" + pName; }

private:
    std::wstring strPath;
};
