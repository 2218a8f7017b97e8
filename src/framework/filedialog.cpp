/*
 * Wraps the system's file dialogs and folder browser. The constructor copies its arguments into
 * members, and DoModal points the system structure at them just before the call. The chosen path
 * comes back in m_szFile, from which the name and extension are cut on request.
 */
#include "filedialog.h"

#include <shlobj.h>

#include "wnd.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd) {
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    // Keeps at most 1039 characters plus the terminator; a longer name is cut.
    if (lpszFileName) lstrcpynW(m_szFile, lpszFileName, static_cast<int>(std::size(m_szFile)));
    if (lpszDefExt) m_strDefExt = lpszDefExt;
    if (lpszFilter) m_strFilter = ConvertFilter(lpszFilter);
    m_ofn.nFilterIndex = 1;
}

std::wstring CFileDialog::ConvertFilter(const std::wstring& filter) {
    std::wstring out = filter;
    for (wchar_t& c : out)
        if (c == L'|') c = L'\0';
    // The list ends with two terminators, whether or not the text had "||".
    if (out.empty() || out.back() != L'\0') out.push_back(L'\0');
    // "a|b" gains both terminators, "a|b|" one and "a|b||" none.
    if (out.size() < 2 || out[out.size() - 2] != L'\0') out.push_back(L'\0');
    return out;
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = AfxGetSafeOwner(m_pParentWnd);
    // This buffer is both input and output, so a second run starts from the path chosen before.
    m_ofn.lpstrFile = m_szFile;
    m_ofn.nMaxFile = static_cast<DWORD>(std::size(m_szFile));
    m_ofn.lpstrFilter = m_strFilter.empty() ? nullptr : m_strFilter.c_str();
    m_ofn.lpstrDefExt = m_strDefExt.empty() ? nullptr : m_strDefExt.c_str();
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    // An error in the dialog also gives IDCANCEL.
    return ok ? IDOK : IDCANCEL;
}

std::wstring CFileDialog::GetFileName() const {
    std::wstring path = m_szFile;
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring CFileDialog::GetFileExt() const {
    // Working on the name alone keeps a dot in a folder from counting. "a.tar.gz" gives "gz".
    const std::wstring name = GetFileName();
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

namespace {
int CALLBACK BrowseCallback(HWND hWnd, UINT uMsg, LPARAM, LPARAM lpData) {
    if (uMsg == BFFM_INITIALIZED && lpData)
        ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, lpData);
    return 0;
}
} // namespace

// The default BIF_NEWDIALOGSTYLE needs COM initialised as single-threaded on the calling thread.
BOOL AfxBrowseForFolder(CWnd* pOwner, const std::wstring& title, std::wstring& path, UINT flags) {
    wchar_t buffer[MAX_PATH] = {};
    lstrcpynW(buffer, path.c_str(), MAX_PATH);
    BROWSEINFOW bi{};
    bi.hwndOwner = pOwner ? pOwner->m_hWnd : AfxGetSafeOwner();
    bi.pszDisplayName = buffer;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = flags;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(buffer);
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    if (!pidl) return FALSE;
    wchar_t chosen[MAX_PATH] = {};
    const BOOL ok = ::SHGetPathFromIDListW(pidl, chosen);
    ::CoTaskMemFree(pidl);
    // A virtual folder has no file-system path; path then stays unchanged.
    if (!ok) return FALSE;
    path = chosen;
    return TRUE;
}
