// Thin typed wrappers of the common and standard controls the program uses.
// Each can be created (Create) or bound to a dialog control (DDX_Control /
// SubclassDlgItem); every call is one message to the control.
#pragma once
#include <string>

#include "wnd.h"

// A static control does not destroy an image it is given. SetIcon and SetBitmap return the
// previous handle, or null, so the caller can free it.
class CStatic : public CWnd {
public:
    // 0xFFFF is -1 in 16 bits, the customary id for labels that are not looked up. A label whose
    // text changes through GetDlgItem needs an id of its own.
    BOOL Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF);
    HICON SetIcon(HICON hIcon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon)));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
    // IMAGE_BITMAP states the kind of handle passed. The control draws it only if it has the
    // SS_BITMAP style.
    HBITMAP SetBitmap(HBITMAP hBitmap) {
        return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    }
};

class CButton : public CWnd {
public:
    BOOL Create(LPCWSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    // Takes a BST_ value. The parent gets no BN_CLICKED, and the other radio buttons of a group
    // keep their state, so the caller must clear them.
    void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
    // A bit mask, not a plain check state: a checked button with the focus gives BST_CHECKED |
    // BST_FOCUS, 1 + 8 = 9. Mask it before comparing, or use GetCheck.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // 0 and -1 select the whole text; a start of -1 removes the selection.
    void SetSel(int nStart, int nEnd) { SendMessage(EM_SETSEL, static_cast<WPARAM>(nStart), nEnd); }
    // Limits what the user can enter. Text already present or set by the program is not cut.
    void LimitText(int nChars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
    // TRUE lets the user undo the replacement. With nothing selected, the text goes in at the
    // caret.
    void ReplaceSel(LPCWSTR text) { SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text)); }
    BOOL SetReadOnly(BOOL b = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, b)); }
};

// Item indexes are zero-based, and the calls returning int report failure as a negative value,
// CB_ERR being -1. Check for that before using a result as an index.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Returns the index the item received. In a CBS_SORT list this need not be the last one, so
    // pass this result to SetItemData.
    int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int AddString(const std::wstring& s) { return AddString(s.c_str()); }
    // An index of -1 appends. Unlike AddString, this does not sort, even in a CBS_SORT list.
    int InsertString(int nIndex, LPCWSTR s) {
        return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(s)));
    }
    // Returns the number of items left. Later items move down by one, so a loop that deletes
    // should run from the end.
    int DeleteString(int nIndex) { return static_cast<int>(SendMessage(CB_DELETESTRING, static_cast<WPARAM>(nIndex))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // -1 clears the selection. No CBN_SELCHANGE reaches the parent, so work done in that handler
    // must be run separately.
    int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
    int GetLBTextLen(int nIndex) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex))); }
    // Item text; empty for an index outside the list.
    std::wstring GetLBText(int nIndex) const;
    void GetLBText(int nIndex, std::wstring& s) const { s = GetLBText(nIndex); }
    // Compares whole strings, ignoring case. The search starts after nIndexStart and wraps round;
    // -1 searches from the top.
    int FindStringExact(int nIndexStart, LPCWSTR s) const {
        return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), reinterpret_cast<LPARAM>(s)));
    }
    // Matches a prefix, so "Foo" can select "Foobar". With no match the selection stays as it was.
    int SelectString(int nStartAfter, LPCWSTR s) {
        return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(s)));
    }
    // A failed call gives CB_ERR with all bits set, which looks the same as stored data of -1.
    DWORD_PTR GetItemData(int nIndex) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(nIndex))); }
    int SetItemData(int nIndex, DWORD_PTR data) {
        return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(data)));
    }
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // The minimum is sent without a redraw, so the slider repaints at most once, when the maximum
    // arrives. Separate messages carry full ints, where the combined TBM_SETRANGE packs both ends
    // into 16 bits each.
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, nMin);
        SendMessage(TBM_SETRANGEMAX, bRedraw, nMax);
    }
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMIN, bRedraw, nMin); }
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { SendMessage(TBM_SETRANGEMAX, bRedraw, nMax); }
    void GetRange(int& nMin, int& nMax) const {
        nMin = GetRangeMin();
        nMax = GetRangeMax();
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE redraws the thumb at the new place. A position outside the range is clamped to it, so
    // set the range first.
    void SetPos(int nPos) { SendMessage(TBM_SETPOS, TRUE, nPos); }
    // The line size is the step of the arrow keys, the page size that of Page Up/Down and channel
    // clicks. Both setters return the previous size.
    int SetLineSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, nSize)); }
    int SetPageSize(int nSize) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, nSize)); }
    // Takes effect only with the TBS_AUTOTICKS style: on a range of 0 to 100, a frequency of 10
    // gives a tick every 10 units.
    void SetTicFreq(int nFreq) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // SetRange, GetPos and SetPos forward to the 32-bit messages, so values beyond 32767 are not
    // cut.
    void SetRange(int nLower, int nUpper) { SetRange32(nLower, nUpper); }
    void SetRange32(int nLower, int nUpper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    void GetRange32(int& nLower, int& nUpper) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
    }
    // lpbError receives nonzero when the position could not be read. GetPos passes null, so use
    // this form where a bad entry must be told from a real value.
    int GetPos32(BOOL* lpbError = nullptr) const {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(lpbError)));
    }
    int GetPos() const { return GetPos32(); }
    int SetPos32(int nPos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, nPos)); }
    int SetPos(int nPos) { return SetPos32(nPos); }
    // pWndBuddy must be non-null and already have its window, since its handle is read here. The
    // result is the former buddy.
    CWnd* SetBuddy(CWnd* pWndBuddy) {
        return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(pWndBuddy->m_hWnd))));
    }
    CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // Both ends share one 32-bit parameter: 0 and 100 become 0x00640000. Use SetRange32 for totals
    // that do not fit a short.
    void SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    void SetRange32(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper); }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    // Advances by the SetStep amount and returns the position before the step. Going past the
    // maximum starts again from the minimum.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    // Needs the PBS_MARQUEE style. nInterval is the time between animation updates in
    // milliseconds.
    BOOL SetMarquee(BOOL fMarqueeMode, int nInterval) {
        return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, fMarqueeMode, nInterval));
    }
};

// The navigation getters all go through GetNextItem with a different TVGN_ code and return null
// when there is no such item, which ends a walk over siblings or parents.
class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    HTREEITEM InsertItem(LPTVINSERTSTRUCTW lpInsertStruct) {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
    }
    HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                         LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter);
    // The mask names only the text, so the tree ignores the zeros passed for images, state and
    // lParam.
    HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST) {
        return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
    }
    // Null clears the selection. The parent is notified as for a user's choice and can refuse the
    // change.
    BOOL SelectItem(HTREEITEM hItem) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hItem))); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    DWORD_PTR GetItemData(HTREEITEM hItem) const;
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData);
    std::wstring GetItemText(HTREEITEM hItem) const;
    BOOL Expand(HTREEITEM hItem, UINT nCode) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(hItem))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT))); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    // Expands parents and scrolls as needed. FALSE is not a failure: the tree returns nonzero only
    // if it scrolled without expanding anything.
    BOOL EnsureVisible(HTREEITEM hItem) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(hItem))); }
};

// A tool is named by its window together with nIDTool, so several tools on one window need
// different ids.
class CToolTipCtrl : public CWnd {
public:
    // A tooltip window owned by pParentWnd (TTS_ALWAYSTIP added).
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    // A tool for pWnd's client area (or lpRectTool in its client coordinates).
    BOOL AddTool(CWnd* pWnd, LPCWSTR lpszText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void UpdateTipText(LPCWSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    // Hands a mouse message of a tool window to the tooltip (from PreTranslateMessage).
    void RelayEvent(MSG* pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }
    // FALSE stops tips from appearing but keeps the registered tools, so TRUE brings them back
    // without adding them again.
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, bActivate); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    std::wstring GetText(CWnd* pWnd, UINT_PTR nIDTool = 0) const;
};
