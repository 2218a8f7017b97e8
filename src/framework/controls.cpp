/*
 * Wraps standard Windows controls: creation passes the matching window class to CreateEx, and the
 * other methods turn a call into messages to the control. Item text, item data and tips are read
 * from and written to the control, with no copy kept here. The tooltip methods build their tool
 * key in MakeToolInfo, so a tool must be addressed with the same window and id it was added with.
 */
#include "controls.h"

namespace {
BOOL CreateControl(CWnd* w, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return w->CreateEx(0, cls, text, style | WS_CHILD, rect, parent, id);
}

TTTOOLINFOW MakeToolInfo(CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;   // understood by every version of the control
    ti.hwnd = pWnd->m_hWnd;
    // Id 0 means the whole window: its handle becomes the id and TTF_IDISHWND says so. Another id
    // names a rectangle inside the window.
    ti.uId = nIDTool ? nIDTool : reinterpret_cast<UINT_PTR>(pWnd->m_hWnd);
    if (!nIDTool) ti.uFlags = TTF_IDISHWND;
    return ti;
}
} // namespace

BOOL CStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}
BOOL CButton::Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, L"BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}
BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, L"EDIT", nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, L"COMBOBOX", nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, TRACKBAR_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CSpinButtonCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, UPDOWN_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, PROGRESS_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}
BOOL CTreeCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CreateControl(this, WC_TREEVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
}

std::wstring CComboBox::GetLBText(int nIndex) const {
    const int n = GetLBTextLen(nIndex);
    if (n == CB_ERR) return {};
    // The extra place takes the terminator, which the returned length leaves out: for "Auto" n is
    // 4, the buffer 5, and the result is cut back to 4.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const auto got = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(s.data()));
    s.resize(got == CB_ERR ? 0 : static_cast<size_t>(got));
    return s;
}

HTREEITEM CTreeCtrl::InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                                UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter) {
    TVINSERTSTRUCTW is{};
    is.hParent = hParent;
    is.hInsertAfter = hInsertAfter;
    // The tree reads only the fields flagged in nMask, so the other arguments have no effect.
    is.item.mask = nMask;
    is.item.pszText = const_cast<LPWSTR>(lpszItem);
    is.item.iImage = nImage;
    is.item.iSelectedImage = nSelectedImage;
    is.item.state = nState;
    is.item.stateMask = nStateMask;
    is.item.lParam = lParam;
    return InsertItem(&is);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const {
    TVITEMW item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    // A failed query gives 0, the same as an item whose stored value is 0.
    if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData) {
    TVITEMW item{};
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = hItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM hItem) const {
    wchar_t buf[512] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = buf;
    item.cchTextMax = 512;
    if (!SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return {};
    // The tree may point pszText at its own text instead of filling buf, so the pointer is read
    // and not buf. Text copied into buf is cut to 511 characters.
    return item.pszText ? std::wstring(item.pszText) : std::wstring();
}

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
    // A popup has an owner, not a parent, so tips can reach outside pParentWnd, which may be null.
    const BOOL ok = CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | dwStyle,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             pParentWnd ? pParentWnd->m_hWnd : nullptr, nullptr);
    return ok;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
    TTTOOLINFOW ti = MakeToolInfo(pWnd, nIDTool);
    // Without a rectangle the client area of this moment is used; for a tool with its own id it
    // does not follow later resizing, which needs SetToolRect.
    if (lpRectTool) ti.rect = *lpRectTool;
    else ::GetClientRect(pWnd->m_hWnd, &ti.rect);
    // Null text makes the control ask pWnd for the text by notification when it needs it.
    ti.lpszText = const_cast<LPWSTR>(lpszText ? lpszText : LPSTR_TEXTCALLBACKW);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti = MakeToolInfo(pWnd, nIDTool);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
    TTTOOLINFOW ti = MakeToolInfo(pWnd, nIDTool);
    ti.lpszText = const_cast<LPWSTR>(lpszText);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect) {
    TTTOOLINFOW ti = MakeToolInfo(pWnd, nIDTool);
    // Unlike in AddTool, lpRect must not be null; it is in pWnd's client coordinates.
    ti.rect = *lpRect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::wstring CToolTipCtrl::GetText(CWnd* pWnd, UINT_PTR nIDTool) const {
    wchar_t buf[1024] = {};
    TTTOOLINFOW ti = MakeToolInfo(pWnd, nIDTool);
    ti.lpszText = buf;
    // 1024 is the size of buf including the terminator, so the two must change together; buf
    // starts zeroed and reads as empty if nothing is written.
    SendMessage(TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&ti));
    return buf;
}
