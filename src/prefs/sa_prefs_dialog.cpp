/*
 * Runs the preferences window around a list of registered pages and a tree that mirrors it.
 * OnInitDialog gives each tree item a pointer to its page entry, and the tree's notifications turn
 * that pointer back into an index. A selection change is posted as WM_CHANGE_PAGE, whose handler
 * calls ShowPage and then records the index in m_iCurPage. Pages must be added before the window
 * exists, because the tree is filled just once.
 */
#include "src/prefs/sa_prefs_dialog.h"

#include "lang/resource.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CSAPrefsDialog, CDialog)
    ON_NOTIFY(TVN_SELCHANGINGW, IDC_PREFS_TREE, &CSAPrefsDialog::OnSelchangingPageTree)
    ON_NOTIFY(TVN_SELCHANGEDW, IDC_PREFS_TREE, &CSAPrefsDialog::OnSelchangedPageTree)
    ON_NOTIFY(TVN_GETDISPINFOW, IDC_PREFS_TREE, &CSAPrefsDialog::OnGetdispinfoPageTree)
    ON_COMMAND(IDC_PREFS_HELP, &CSAPrefsDialog::OnPhelp)
    ON_COMMAND(IDOK, &CSAPrefsDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CSAPrefsDialog::OnCancel)
    ON_MESSAGE(WM_CHANGE_PAGE, &CSAPrefsDialog::OnChangePage)
    ON_MESSAGE(WM_SET_FOCUS_WND, &CSAPrefsDialog::OnSetFocusWnd)
END_MESSAGE_MAP()

CSAPrefsDialog::CSAPrefsDialog(CWnd* pParent) : CDialog(IDD_PREFS, pParent) {}

CSAPrefsDialog::~CSAPrefsDialog() {
    if (m_hWnd) DestroyWindow();
}

void CSAPrefsDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREFS_TREE, m_pageTree);
    DDX_Control(pDX, IDC_PREFS_CAPTION, m_captionBar);
}

bool CSAPrefsDialog::AddPage(CSAPrefsSubDlg& page, const wchar_t* pCaption, CSAPrefsSubDlg* pDlgParent) {
    if (m_hWnd) return false;
    auto entry = std::make_unique<pageStruct>();
    entry->pDlg = &page;
    entry->id = page.GetID();
    entry->pDlgParent = pDlgParent;
    entry->csCaption = pCaption ? pCaption : L"";
    // The tree items keep raw pointers to these entries, so each is allocated on its own and stays
    // put when the vector grows.
    m_pages.push_back(std::move(entry));
    return true;
}

BOOL CSAPrefsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_pageTree.m_hWnd) m_pageTree.ModifyStyle(0, TVS_TRACKSELECT);

    // The placeholder's rectangle is turned into client coordinates and shrunk by 2 pixels a side;
    // ShowPage moves pages to it.
    if (HWND frame = GetDlgItemHwnd(IDC_PREFS_PAGE_FRAME)) {
        ::GetWindowRect(frame, &m_frameRect);
        ScreenToClient(&m_frameRect);
        ::InflateRect(&m_frameRect, -2, -2);
    }
    SetWindowText(m_csTitle);

    m_captionBar.SetTextColor(::GetSysColor(COLOR_BTNFACE));
    m_captionBar.SetFontWeight(FW_BOLD);
    m_captionBar.SetFontSize(14);
    m_captionBar.SetFontName(L"Verdana");
    m_captionBar.SetConstantText(m_csConstantText);

    for (auto& entry : m_pages) {
        HTREEITEM hParent = TVI_ROOT;
        // Items are inserted in registration order, so a parent added earlier is already in the
        // map. A parent that is not found puts the page at the root.
        if (entry->pDlgParent) {
            auto it = m_dlgMap.find(entry->pDlgParent);
            if (it != m_dlgMap.end()) hParent = it->second;
        }
        TVINSERTSTRUCTW ins{};
        ins.hParent = hParent;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        // The tree asks for the text when it draws, and OnGetdispinfoPageTree supplies it from the
        // entry in lParam.
        ins.item.pszText = LPSTR_TEXTCALLBACKW;
        ins.item.lParam = reinterpret_cast<LPARAM>(entry.get());
        HTREEITEM hItem = m_pageTree.InsertItem(&ins);
        if (hItem) m_dlgMap[entry->pDlg] = hItem;
    }

    // A start page that was never registered matches no entry, so no page is shown and m_iCurPage
    // stays -1.
    if (m_pStartPage) {
        for (int i = 0; i < GetPageCount(); ++i) {
            if (m_pages[i]->pDlg == m_pStartPage) {
                if (ShowPage(i)) m_iCurPage = i;
                break;
            }
        }
    } else if (ShowPage(0)) {
        m_iCurPage = 0;
    }
    return TRUE;
}

int CSAPrefsDialog::FindPageIndex(const pageStruct* pEntry) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[i].get() == pEntry) return i;
    return -1;
}

// Hides the current page, then creates the wanted one if needed and shows it. It leaves m_iCurPage
// alone, since it needs the old index to know what to hide; callers store the new index when it
// returns true.
bool CSAPrefsDialog::ShowPage(int iPage) {
    m_captionBar.SetWindowText(L"");
    if (m_iCurPage >= 0 && m_iCurPage < GetPageCount()) {
        pageStruct* cur = m_pages[m_iCurPage].get();
        if (!cur) return false;
        if (cur->pDlg && cur->pDlg->m_hWnd) cur->pDlg->ShowWindow(SW_HIDE);
    }
    if (iPage < 0 || iPage >= GetPageCount()) return false;
    pageStruct* entry = m_pages[iPage].get();
    if (!entry || !entry->pDlg) return false;

    m_captionBar.SetWindowText(entry->csCaption);
    CSAPrefsSubDlg* page = entry->pDlg;
    if (!page->m_hWnd) page->Create(entry->id, this);
    if (page->m_hWnd) {
        page->MoveWindow(&m_frameRect, TRUE);
        page->ShowWindow(SW_SHOW);
        page->SetFocus();
    }
    auto it = m_dlgMap.find(page);
    // If this moves the selection, OnSelchangedPageTree runs while m_iCurPage is still the old
    // index and posts a change to the same page. That second pass finds the item already selected,
    // so it ends there.
    if (it != m_dlgMap.end()) m_pageTree.SelectItem(it->second);
    return true;
}

void CSAPrefsDialog::OnSelchangingPageTree(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    if (!m_bValidateBeforeChangingPage) return;
    if (m_iCurPage < 0 || m_iCurPage >= GetPageCount()) return;
    CSAPrefsSubDlg* page = m_pages[m_iCurPage]->pDlg;
    if (!page || !page->m_hWnd) return;
    if (!page->UpdateData(TRUE)) {
        // The focus is posted rather than set here, so that it is restored after the tree has
        // finished handling the input. The nonzero result then makes the tree keep its selection.
        if (HWND focus = ::GetFocus()) PostMessage(WM_SET_FOCUS_WND, reinterpret_cast<WPARAM>(focus));
        *pResult = 1;
    }
}

void CSAPrefsDialog::OnSelchangedPageTree(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* tv = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
    *pResult = 0;
    const int index = FindPageIndex(reinterpret_cast<pageStruct*>(tv->itemNew.lParam));
    // Posting lets the tree finish its notification before pages are hidden, created and focused.
    if (index >= 0 && index != m_iCurPage) PostMessage(WM_CHANGE_PAGE, static_cast<WPARAM>(index), 0);
}

void CSAPrefsDialog::OnGetdispinfoPageTree(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(pNMHDR);
    *pResult = 0;
    auto* entry = reinterpret_cast<pageStruct*>(di->item.lParam);
    if (entry && (di->item.mask & TVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0)
        lstrcpynW(di->item.pszText, entry->csCaption.c_str(), di->item.cchTextMax);
}

void CSAPrefsDialog::OnPhelp() {
    if (m_iCurPage < 0 || m_iCurPage >= GetPageCount()) return;
    CSAPrefsSubDlg* page = m_pages[m_iCurPage]->pDlg;
    if (!page || !page->m_hWnd) return;
    // The page gets the same PSN_HELP notification that a property sheet would send, so it can
    // handle help as a WM_NOTIFY.
    NMHDR nm{};
    nm.hwndFrom = m_hWnd;
    nm.idFrom = IDD_PREFS;
    nm.code = static_cast<UINT>(PSN_HELP);
    page->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

LRESULT CSAPrefsDialog::OnChangePage(WPARAM wParam, LPARAM) {
    const int index = static_cast<int>(wParam);
    if (ShowPage(index)) m_iCurPage = index;
    return 0;
}

LRESULT CSAPrefsDialog::OnSetFocusWnd(WPARAM wParam, LPARAM) {
    HWND h = reinterpret_cast<HWND>(wParam);
    // The window may have been destroyed while the message waited in the queue.
    if (h && ::IsWindow(h)) ::SetFocus(h);
    return 0;
}

void CSAPrefsDialog::OnOK() {
    // All created pages are validated before one is accepted: if the third page fails, it is
    // brought up and the first two have not been ended. Pages without a window were never shown
    // and have no input to check.
    for (int i = 0; i < GetPageCount(); ++i) {
        CSAPrefsSubDlg* page = m_pages[i]->pDlg;
        if (!page || !page->m_hWnd) continue;
        if (!page->UpdateData(TRUE)) {
            if (ShowPage(i)) m_iCurPage = i;
            return;
        }
    }
    for (auto& entry : m_pages)
        if (entry->pDlg && entry->pDlg->m_hWnd) entry->pDlg->OnOK();
    CDialog::OnOK();
}

void CSAPrefsDialog::OnCancel() {
    for (auto& entry : m_pages)
        if (entry->pDlg && entry->pDlg->m_hWnd) entry->pDlg->OnCancel();
    CDialog::OnCancel();
}

BOOL CSAPrefsDialog::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return TRUE;
    // The frames above keep their keyboard accelerators while the dialog runs,
    // but only for keys the dialog has no use of itself: with Ctrl or Alt, or a
    // function key. Space, Return and plain letters belong to the controls (the
    // frame maps Space to Pause, and its translation would swallow the key).
    const bool keyDown = pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN;
    const bool modified = (::GetKeyState(VK_CONTROL) & 0x8000) || (::GetKeyState(VK_MENU) & 0x8000);
    const bool functionKey = pMsg->wParam >= VK_F1 && pMsg->wParam <= VK_F24;
    if (keyDown && (modified || functionKey)) {
        // Starts at the dialog's owner and climbs through the parents. FromHandlePermanent gives
        // null for a window without a lasting MFC object, and the cast keeps that null, so such
        // windows are passed over.
        for (HWND h = ::GetWindow(m_hWnd, GW_OWNER); h; h = ::GetParent(h)) {
            auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h));
            if (frame && frame->PreTranslateMessage(pMsg)) return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

} // namespace kestrel
