// The common open/save dialog with the "|"-separated filter syntax
// ("Text (*.txt)|*.txt|All (*.*)|*.*||"), and the shell's folder browser.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <string>

class CWnd;

class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK or IDCANCEL.
    INT_PTR DoModal();
    std::wstring GetPathName() const { return m_szFile; }
    std::wstring GetFileName() const;
    std::wstring GetFileExt() const;

    // m_ofn.nFilterIndex (1-based) chooses the initial filter.
    OPENFILENAMEW m_ofn{};

    // "a|b|c|d||" -> "a\0b\0c\0d\0\0".
    static std::wstring ConvertFilter(const std::wstring& filter);

private:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    std::wstring m_strFilter;
    std::wstring m_strDefExt;
    wchar_t m_szFile[MAX_PATH * 4] = {};
};

// The shell's folder browser, owned by pOwner, opening on path (when it exists);
// on OK path takes the chosen folder's file-system path. TRUE: a folder was chosen.
BOOL AfxBrowseForFolder(CWnd* pOwner, const std::wstring& title, std::wstring& path,
                        UINT flags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
