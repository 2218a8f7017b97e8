// CHyperLink: a static control shown as a clickable link. Link colours, an
// underline (always, never, or while hovering), a hand cursor, a tooltip with
// the target, and opening the target with the shell, or with the browser
// registered for ".htm" pages when the shell cannot.
#pragma once

#include "afxwin.h"

#include <string>

namespace kestrel {

class CHyperLink : public CStatic {
public:
    CHyperLink() = default;
    ~CHyperLink() override;

    void SetURL(const std::wstring& strURL);
    const std::wstring& GetURL() const { return m_strURL; }
    // 1 always, 0 never, -1 only while the mouse is over the link.
    void SetUnderline(int nUnderline);
    int GetUnderline() const { return m_nUnderline; }
    void SetVisited(BOOL bVisited = TRUE);
    BOOL GetVisited() const { return m_bVisited; }
    BOOL IsHovering() const { return m_bOverControl; }
    HCURSOR GetLinkCursor() const { return m_hLinkCursor; }
    HFONT GetUnderlineFont() const { return static_cast<HFONT>(m_UnderlineFont.GetSafeHandle()); }
    HFONT GetNormalFont() const { return static_cast<HFONT>(m_StdFont.GetSafeHandle()); }
    CToolTipCtrl& ToolTip() { return m_ToolTip; }

    // Opens strURL; a result above 32 is success. Only web and mail addresses
    // are opened: anything else is refused with SE_ERR_ACCESSDENIED, so a link
    // can never start a program or open a local file.
    static HINSTANCE GotoURL(const std::wstring& strURL, int nShowCmd);
    static bool IsOpenableTarget(const std::wstring& strURL);
    // The message shown when opening failed with nError (32 or below).
    static std::wstring ErrorText(int nError);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    COLORREF m_crLinkColour = RGB(0, 0, 238);
    COLORREF m_crVisitedColour = RGB(85, 26, 139);
    COLORREF m_crHoverColour = RGB(255, 0, 0);
    BOOL m_bAdjustToFit = TRUE;

protected:
    void PreSubclassWindow() override;
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR nIDEvent);
    void OnClicked();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void PositionWindow();
    void SetDefaultCursor();
    void ReportError(int nError);

    std::wstring m_strURL;
    CFont m_UnderlineFont;
    CFont m_StdFont;
    HCURSOR m_hLinkCursor = nullptr;
    BOOL m_bVisited = FALSE;
    BOOL m_bOverControl = FALSE;
    int m_nUnderline = -1;
    CToolTipCtrl m_ToolTip;
    UINT_PTR m_nTimerID = 100;
};

} // namespace kestrel
