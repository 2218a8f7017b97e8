// CSetAboutPage: the last preferences page, the program's information and three
// links whose targets are strings of the language library.
#pragma once

#include "src/app/hyperlink.h"
#include "src/prefs/sa_prefs_sub_dlg.h"

namespace kestrel {

class CSetAboutPage : public CSAPrefsSubDlg {
public:
    explicit CSetAboutPage(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CHyperLink linkSupport;   // 1082
    CHyperLink linkHome;      // 1081
    CHyperLink linkUpdates;   // 1083
};

} // namespace kestrel
