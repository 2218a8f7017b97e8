// CSAPrefsSubDlg: the base of every preferences page, a modeless child dialog
// created by CSAPrefsDialog the first time the page is shown.
#pragma once

#include "afxwin.h"

namespace kestrel {

class CSAPrefsSubDlg : public CDialog {
public:
    CSAPrefsSubDlg() = default;
    CSAPrefsSubDlg(UINT nIDTemplate, CWnd* pParent = nullptr) : CDialog(nIDTemplate, pParent), m_id(nIDTemplate) {}

    UINT GetID() const { return m_id; }

    // Escape is swallowed; Return goes to a multi-line edit of the page as a
    // character; any other Return is left to the preferences dialog (its default
    // button). Everything else gets dialog-message processing.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Run by the preferences dialog after every created page passed its data
    // exchange: ends the page with IDOK, no exchange of its own.
    void OnOK() override;
    // Run by the preferences dialog when it is cancelled.
    void OnCancel() override;

protected:
    UINT m_id = 0;
};

} // namespace kestrel
