/*
 * Filters Escape and Return before normal dialog processing in a preferences page, and ends the
 * page with the matching result code when the owning dialog accepts or cancels.
 */
#include "src/prefs/sa_prefs_sub_dlg.h"

namespace kestrel {

BOOL CSAPrefsSubDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        HWND focus = ::GetFocus();
        // Other window classes use this style bit for their own purposes, so the class name is
        // checked as well before Return is sent as a character.
        if (focus && ::IsChild(m_hWnd, focus) &&
            (::GetWindowLongPtrW(focus, GWL_STYLE) & ES_WANTRETURN)) {
            wchar_t cls[10] = {};
            ::GetClassNameW(focus, cls, 10);
            if (lstrcmpiW(cls, L"EDIT") == 0) {
                ::SendMessageW(focus, WM_CHAR, pMsg->wParam, pMsg->lParam);
                return TRUE;
            }
        }
        // The page's own dialog processing would press the page's IDOK and end it.
        return FALSE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CSAPrefsSubDlg::OnOK() { EndDialog(IDOK); }

void CSAPrefsSubDlg::OnCancel() { EndDialog(IDCANCEL); }

} // namespace kestrel
