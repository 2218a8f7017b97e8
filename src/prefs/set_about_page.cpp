/*
 * Binds three link controls to the page and gives each its target from the string table when the
 * page is created.
 */
#include "src/prefs/set_about_page.h"

#include "lang/resource.h"

namespace kestrel {

CSetAboutPage::CSetAboutPage(CWnd* pParent) : CSAPrefsSubDlg(IDD_PAGE_ABOUT, pParent) {}

void CSetAboutPage::DoDataExchange(CDataExchange* pDX) {
    CSAPrefsSubDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LINK_SUPPORT, linkSupport);
    DDX_Control(pDX, IDC_LINK_HOME, linkHome);
    DDX_Control(pDX, IDC_LINK_UPDATES, linkUpdates);
}

BOOL CSetAboutPage::OnInitDialog() {
    // The base call runs the data exchange that attaches the link objects to their controls, so it
    // has to come before they are used.
    CSAPrefsSubDlg::OnInitDialog();
    struct Link {
        CHyperLink* pLink;
        UINT nTarget;
    };
    for (const Link& l : {Link{&linkSupport, IDS_LINK_SUPPORT}, Link{&linkHome, IDS_LINK_HOME},
                          Link{&linkUpdates, IDS_LINK_UPDATES}}) {
        l.pLink->SetURL(AfxLoadString(l.nTarget));
        l.pLink->SetUnderline(1);
    }
    return TRUE;
}

} // namespace kestrel
