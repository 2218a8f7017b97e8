/*
 * Wraps the common toolbar control, which itself holds the buttons: counts, ids, styles and
 * rectangles are asked from it each time. LoadToolBar reads a resource, sets the sizes, adds the
 * buttons and then loads the image strip; SetBitmap cuts that strip by the image width, so the
 * sizes must come first. A style packs the control's button style in the low word and its state in
 * the high word, with the enabled bit inverted. OnUpdateCmdUI drives CToolCmdUI, which reads and
 * changes buttons in that form.
 */
#include "toolbar.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app.h"
#include "framewnd.h"

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
END_MESSAGE_MAP()

namespace {
// State of one toolbar button for update-UI.
class CToolCmdUI : public CCmdUI {
public:
    explicit CToolCmdUI(CToolBar* bar) : m_bar(bar) {}
    void Enable(BOOL bOn) override {
        m_bEnableChanged = true;
        UINT style = m_bar->GetButtonStyle(static_cast<int>(m_nIndex));
        UINT now = bOn ? (style & ~TBBS_DISABLED) : (style | TBBS_DISABLED);
        // A disabled button must not stay drawn as pressed.
        if (!bOn) now &= ~TBBS_PRESSED;
        if (now != style) m_bar->SetButtonStyle(static_cast<int>(m_nIndex), now);
    }
    void SetCheck(int nCheck) override {
        UINT style = m_bar->GetButtonStyle(static_cast<int>(m_nIndex));
        // Clearing both bits first keeps checked and indeterminate exclusive; a value other than 1
        // or 2 leaves the button unchecked.
        UINT now = style & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (nCheck == 1) now |= TBBS_CHECKED;
        else if (nCheck == 2) now |= TBBS_INDETERMINATE;
        if (now != style) m_bar->SetButtonStyle(static_cast<int>(m_nIndex), now);
    }
    void SetText(LPCWSTR) override {}

private:
    CToolBar* m_bar;
};

// The XOR lets a plain style of 0 mean an enabled button: a high word of 0 becomes
// TBSTATE_ENABLED, and a high word holding that bit loses it. GetButtonInfo applies the same XOR
// to get the style back.
TBBUTTON MakeButton(UINT nID, UINT nStyle, int iImage) {
    TBBUTTON b{};
    b.iBitmap = iImage;
    b.idCommand = static_cast<int>(nID);
    b.fsStyle = static_cast<BYTE>(LOWORD(nStyle));
    b.fsState = static_cast<BYTE>(HIWORD(nStyle) ^ TBSTATE_ENABLED);
    return b;
}
} // namespace

CToolBar::~CToolBar() {
    // The control does not destroy an image list that was given to it.
    if (m_hImageList) ImageList_Destroy(m_hImageList);
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    return CreateEx(pParentWnd, 0, dwStyle, CRect(0, 0, 0, 0), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect rcBorders, UINT nID) {
    SetBorders(&rcBorders);
    DWORD ctrl = dwCtrlStyle;
    if (dwStyle & CBRS_TOOLTIPS) ctrl |= TBSTYLE_TOOLTIPS;
    if (!CreateBar(TOOLBARCLASSNAMEW, pParentWnd, dwStyle, ctrl, nID)) return FALSE;
    // The control needs the structure size before any button is added.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    // SetSizes may have run before the window existed, when it could only store its values; this
    // sends them.
    SetSizes(m_sizeButton, m_sizeImage);
    return TRUE;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
    m_sizeButton = sizeButton;
    m_sizeImage = sizeImage;
    if (!m_hWnd) return;
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) {
    HBITMAP bmp = static_cast<HBITMAP>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    return bmp && SetBitmap(bmp);
}

// Takes over the bitmap: past the null test it is deleted on success and failure alike, so the
// caller must not use it afterwards.
BOOL CToolBar::SetBitmap(HBITMAP hbmImageWell) {
    if (!hbmImageWell) return FALSE;
    BITMAP bm{};
    ::GetObjectW(hbmImageWell, sizeof(bm), &bm);
    // A strip 160 pixels wide with 16 pixel images gives 10; a strip narrower than one image still
    // counts as 1.
    const int count = m_sizeImage.cx > 0 ? std::max(1, static_cast<int>(bm.bmWidth / m_sizeImage.cx)) : 1;
    HIMAGELIST list = ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR24 | ILC_MASK, count, 0);
    if (!list) {
        ::DeleteObject(hbmImageWell);
        return FALSE;
    }
    ImageList_AddMasked(list, hbmImageWell, RGB(192, 192, 192));
    ::DeleteObject(hbmImageWell);
    // The control gets the new list before the old one is destroyed, so it is not left with a dead
    // handle.
    SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    if (m_hImageList) ImageList_Destroy(m_hImageList);
    m_hImageList = list;
    Invalidate();
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    HINSTANCE res = AfxGetResourceHandle();
    HRSRC r = ::FindResourceW(res, MAKEINTRESOURCEW(nIDResource), MAKEINTRESOURCEW(241));
    if (!r) return FALSE;
    HGLOBAL g = ::LoadResource(res, r);
    const auto* data = g ? static_cast<const BYTE*>(::LockResource(g)) : nullptr;
    const DWORD bytes = ::SizeofResource(res, r);
    if (!data) return FALSE;
    UINT width = 0, height = 0;
    std::vector<UINT> ids;
    // Microsoft's compiler writes WORDs after a version word of 1; GNU windres
    // writes DWORDs without a version.
    auto word = [&](size_t i) { WORD w; std::memcpy(&w, data + 2 * i, 2); return w; };
    auto dword = [&](size_t i) { DWORD d; std::memcpy(&d, data + 4 * i, 4); return d; };
    // Four WORDs come first (version, width, height, count), then one WORD per id: 3 ids need 8 +
    // 6 = 14 bytes. The length test keeps these reads inside the resource.
    if (bytes >= 8 && word(0) == 1 && bytes >= 8u + 2u * word(3)) {
        width = word(1);
        height = word(2);
        for (size_t i = 0; i < word(3); ++i) ids.push_back(word(4 + i));
    } else if (bytes >= 12 && bytes >= 12u + 4u * dword(2)) {
        // Here the header is three DWORDs, so the ids start at index 3.
        width = dword(0);
        height = dword(1);
        for (size_t i = 0; i < dword(2); ++i) ids.push_back(dword(3 + i));
    } else {
        return FALSE;
    }
    if (width == 0 || height == 0 || width > 256 || height > 256) return FALSE;
    // Buttons are 7 pixels larger than their images each way: 16 x 15 images give 23 x 22 buttons.
    SetSizes(CSize(static_cast<int>(width) + 7, static_cast<int>(height) + 7),
             CSize(static_cast<int>(width), static_cast<int>(height)));
    if (!SetButtons(ids.data(), static_cast<int>(ids.size()))) return FALSE;
    return LoadBitmap(nIDResource);
}

// The old buttons are removed first, so a failed add does not bring them back. A null array gives
// nIDCount separators.
BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
    if (!m_hWnd || nIDCount < 0) return FALSE;
    while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (int i = 0; i < nIDCount; ++i) {
        const UINT id = lpIDArray ? lpIDArray[i] : 0;
        // Separators use up no image: a command, a separator and a command take images 0 and 1.
        if (id == ID_SEPARATOR) buttons.push_back(MakeButton(0, TBBS_SEPARATOR, 0));
        else buttons.push_back(MakeButton(id, TBBS_BUTTON, image++));
    }
    if (!buttons.empty() &&
        !SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())))
        return FALSE;
    // New buttons carry no wrap state, so a vertical bar has to set it again.
    if (!IsHorz()) OnOrientationChanged(false);
    if (CFrameWnd* frame = GetDockingFrame()) frame->RecalcLayout();
    return TRUE;
}

int CToolBar::GetCount() const { return m_hWnd ? static_cast<int>(SendMessage(TB_BUTTONCOUNT)) : 0; }

int CToolBar::CommandToIndex(UINT nIDFind) const {
    const int n = GetCount();
    for (int i = 0; i < n; ++i)
        if (GetItemID(i) == nIDFind) return i;
    return -1;
}

UINT CToolBar::GetItemID(int nIndex) const {
    TBBUTTON b{};
    if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b))) return 0;
    return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : static_cast<UINT>(b.idCommand);
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect));
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
    TBBUTTON b{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b));
    nID = static_cast<UINT>(b.idCommand);
    nStyle = MAKELONG(b.fsStyle, b.fsState ^ TBSTATE_ENABLED);
    iImage = b.iBitmap;
}

UINT CToolBar::GetButtonStyle(int nIndex) const {
    UINT id = 0, style = 0;
    int image = 0;
    GetButtonInfo(nIndex, id, style, image);
    return style;
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
    UINT id = 0, style = 0;
    int image = 0;
    GetButtonInfo(nIndex, id, style, image);
    if (LOWORD(style) == LOWORD(nStyle)) {
        // Only the state changed: keep the button (and anything it hosts) in place.
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        // TBIF_BYINDEX makes wParam a position; without it the control would take it as a command
        // id.
        info.dwMask = TBIF_STATE | TBIF_BYINDEX;
        // The whole state is written, wrap bit included, so callers should start from
        // GetButtonStyle's value; otherwise a vertical bar loses the break after this button.
        info.fsState = static_cast<BYTE>(HIWORD(nStyle) ^ TBSTATE_ENABLED);
        SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info));
        return;
    }
    SetButtonInfo(nIndex, id, nStyle, image);
}

// Replaces the button by deleting it and inserting a new one at the same index, so the wrap state
// must be added again for a vertical bar.
void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    TBBUTTON b = MakeButton(nID, nStyle, iImage);
    if (!IsHorz()) b.fsState |= TBSTATE_WRAP;
    SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(nIndex));
    SendMessage(TB_INSERTBUTTONW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b));
    if (CFrameWnd* frame = GetDockingFrame()) frame->RecalcLayout();
}

// With the wrap state on every button each one ends its row, which turns the bar into a single
// column.
void CToolBar::OnOrientationChanged(bool bHorz) {
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        TBBUTTON b{};
        SendMessage(TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
        const BYTE state = bHorz ? static_cast<BYTE>(b.fsState & ~TBSTATE_WRAP) : static_cast<BYTE>(b.fsState | TBSTATE_WRAP);
        if (state == b.fsState) continue;
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_STATE | TBIF_BYINDEX;
        info.fsState = state;
        SendMessage(TB_SETBUTTONINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
    }
    SendMessage(TB_AUTOSIZE);
}

CSize CToolBar::CalcFixedLayout(BOOL, BOOL bHorz) {
    CRect all(0, 0, 0, 0);
    const int n = GetCount();
    for (int i = 0; i < n; ++i) {
        CRect r;
        GetItemRect(i, &r);
        // A hidden button yields no rectangle and must not take part in the union.
        if (r.IsRectEmpty()) continue;
        if (all.IsRectEmpty()) all = r;
        else ::UnionRect(&all, &all, &r);
    }
    // A bar without visible buttons still gets the size of one.
    if (all.IsRectEmpty()) all = CRect(0, 0, m_sizeButton.cx, m_sizeButton.cy);
    // The control draws its buttons from its own origin, with a small top margin.
    CSize size(all.right + m_cxLeftBorder + m_cxRightBorder, all.bottom + m_cyTopBorder + m_cyBottomBorder);
    // Buttons reaching from top 2 to bottom 24 give a height of 24 + 2 = 26, before borders.
    if (bHorz) size.cy += all.top;   // same margin below as above
    else size.cx += all.left;
    return size;
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CToolCmdUI state(this);
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (UINT i = 0; i < state.m_nIndexMax; ++i) {
        UINT id = 0, style = 0;
        int image = 0;
        GetButtonInfo(static_cast<int>(i), id, style, image);
        // Separators have no command to update.
        if (LOWORD(style) & TBSTYLE_SEP) continue;
        state.m_nIndex = i;
        state.m_nID = id;
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}
