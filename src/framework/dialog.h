// CDialog: a dialog from a template in the resource module, modal (DoModal runs
// its own loop, so pre-translation and keyboard handling stay the framework's)
// or modeless (Create; as a child for pages inside another dialog). Data
// exchange moves values between members and controls.
#pragma once
#include "wnd.h"

class CDataExchange;

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

    // Runs the dialog with its owner disabled; returns the EndDialog result,
    // or -1 when the template is missing or the dialog cannot be created.
    virtual INT_PTR DoModal();
    // Modeless dialog; a template with WS_CHILD makes it a child of pParentWnd.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // WM_INITDIALOG: loads the controls (UpdateData(FALSE)); TRUE lets the
    // dialog manager set the focus.
    virtual BOOL OnInitDialog();
    // IDOK: saves and validates the controls, and ends with IDOK on success.
    virtual void OnOK();
    // IDCANCEL: ends with IDCANCEL, no data exchange.
    virtual void OnCancel();
    void EndDialog(int nResult);
    // Data exchange in one direction (TRUE: controls to members); FALSE when a
    // field failed validation (it then has the focus and the user was told).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Keyboard messages for the dialog's windows get dialog-message processing.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void GotoDlgCtrl(CWnd* pWndCtrl);
    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    bool IsModal() const { return m_bModal; }

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    bool m_bModal = false;
    bool m_bEndModal = false;
    int m_nModalResult = -1;
};

// The dialog template nIDTemplate of the resource module, or null.
LPCDLGTEMPLATEW AfxLoadDialogTemplate(UINT nIDTemplate);
