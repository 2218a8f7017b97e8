// CSAPrefsDialog: the modal preferences dialog. A tree of page names on the
// left, the page on show on the right under a caption bar. Pages are created the
// first time they are shown; on OK every created page is validated, then
// accepted.
#pragma once

#include "afxwin.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/prefs/sa_prefs_static.h"
#include "src/prefs/sa_prefs_sub_dlg.h"

namespace kestrel {

// Posted to the dialog: wParam the page index to show.
constexpr UINT WM_CHANGE_PAGE = WM_APP + 100;
// Posted to the dialog: wParam the window to give the focus.
constexpr UINT WM_SET_FOCUS_WND = WM_APP + 101;

class CSAPrefsDialog : public CDialog {
public:
    CSAPrefsDialog(CWnd* pParent = nullptr);
    ~CSAPrefsDialog() override;

    // Registers a page (the caller owns it and keeps it alive while the dialog
    // runs); a parent page must be registered first. False once the dialog has a
    // window.
    bool AddPage(CSAPrefsSubDlg& page, const wchar_t* pCaption, CSAPrefsSubDlg* pDlgParent = nullptr);
    void SetTitle(const std::wstring& s) { m_csTitle = s; }
    void SetConstantText(const std::wstring& s) { m_csConstantText = s; }
    void SetValidateBeforeChangingPages(bool b) { m_bValidateBeforeChangingPage = b; }
    void SetStartPage(CSAPrefsSubDlg* pPage) { m_pStartPage = pPage; }

    // Index of the page on show, -1 before the first one is shown.
    int GetCurPage() const { return m_iCurPage; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CSAPrefsStatic& CaptionBar() { return m_captionBar; }
    CTreeCtrl& PageTree() { return m_pageTree; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;

protected:
    struct pageStruct {
        CSAPrefsSubDlg* pDlg = nullptr;
        UINT id = 0;
        CSAPrefsSubDlg* pDlgParent = nullptr;
        std::wstring csCaption;
    };

    bool ShowPage(int iPage);
    int FindPageIndex(const pageStruct* pEntry) const;
    void OnSelchangingPageTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnSelchangedPageTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnGetdispinfoPageTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnPhelp();
    LRESULT OnChangePage(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFocusWnd(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    std::vector<std::unique_ptr<pageStruct>> m_pages;
    std::unordered_map<CSAPrefsSubDlg*, HTREEITEM> m_dlgMap;
    int m_iCurPage = -1;
    RECT m_frameRect{};
    std::wstring m_csTitle = L"Untitled";
    std::wstring m_csConstantText;
    bool m_bValidateBeforeChangingPage = false;
    CSAPrefsSubDlg* m_pStartPage = nullptr;
    CSAPrefsStatic m_captionBar;
    CTreeCtrl m_pageTree;
};

} // namespace kestrel
