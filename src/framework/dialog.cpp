/*
 * Runs template dialogs, modal or modeless, with messages handled by the framework's window
 * procedure. DoModal disables the owner, creates the window and pumps messages until EndDialog
 * raises m_bEndModal, while Create returns as soon as the window exists. OnInitDialog fills the
 * controls through UpdateData, and OnOK runs the same exchange the other way before ending.
 * m_nModalResult carries the outcome from EndDialog to the caller of DoModal.
 */
#include "dialog.h"

#include "app.h"
#include "ddx.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {
// The dialog manager's own procedure: everything reaches the framework first,
// through the subclassed window procedure.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
} // namespace

LPCDLGTEMPLATEW AfxLoadDialogTemplate(UINT nIDTemplate) {
    HINSTANCE res = AfxGetResourceHandle();
    HRSRC r = ::FindResourceW(res, MAKEINTRESOURCEW(nIDTemplate), RT_DIALOG);
    if (!r) return nullptr;
    HGLOBAL g = ::LoadResource(res, r);
    // The pointer refers to memory of the loaded module, so callers must not free it.
    return g ? static_cast<LPCDLGTEMPLATEW>(::LockResource(g)) : nullptr;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_INITDIALOG) {
        *pResult = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

INT_PTR CDialog::DoModal() {
    LPCDLGTEMPLATEW tmpl = AfxLoadDialogTemplate(m_nIDTemplate);
    if (!tmpl) return -1;
    HWND owner = AfxGetSafeOwner(m_pParentWnd);
    // An owner that was already disabled, perhaps by an outer modal dialog, must stay so
    // afterwards; only a change made here is undone.
    const bool reenable = owner && ::IsWindowEnabled(owner);
    if (reenable) ::EnableWindow(owner, FALSE);
    m_bModal = true;
    m_bEndModal = false;
    m_nModalResult = -1;
    HWND hWnd = AfxCreateDialogIndirect(this, AfxGetResourceHandle(), tmpl, owner, AfxDlgProc);
    // OnInitDialog may already have called EndDialog during creation; the dialog is then never
    // shown.
    if (hWnd && !m_bEndModal) {
        ::ShowWindow(hWnd, SW_SHOWNORMAL);
        MSG msg;
        while (!m_bEndModal && m_hWnd) {
            const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            if (got <= 0) {
                // The program is quitting: end the dialog and leave the quit for the outer loop.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                if (m_nModalResult == -1) m_nModalResult = IDCANCEL;
                break;
            }
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    // The owner is enabled before the dialog is hidden. Otherwise Windows could not activate it
    // and might bring another program's window forward.
    if (reenable) ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        if (owner && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
        DestroyWindow();
    }
    m_bModal = false;
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    if (m_hWnd) return FALSE;
    m_nIDTemplate = nIDTemplate;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    LPCDLGTEMPLATEW tmpl = AfxLoadDialogTemplate(nIDTemplate);
    if (!tmpl) return FALSE;
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!parent) {
        CWnd* main = AfxGetMainWnd();
        parent = main ? main->m_hWnd : nullptr;
    }
    m_bModal = false;
    return AfxCreateDialogIndirect(this, AfxGetResourceHandle(), tmpl, parent, AfxDlgProc) != nullptr;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed validation leaves the dialog open for correction.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_bModal) {
        // The flag alone would not wake a loop waiting in GetMessage, so an empty message is
        // posted after it. DoModal then destroys the window.
        m_bEndModal = true;
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        ::EndDialog(m_hWnd, nResult);   // a modeless dialog is hidden
    }
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (!m_hWnd || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
    // TRUE means the key was processed and dispatched here, so the message loop must not dispatch
    // it again.
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    // WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the default button's state right.
    if (pWndCtrl && pWndCtrl->m_hWnd)
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), TRUE);
}
