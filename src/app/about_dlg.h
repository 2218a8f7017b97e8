// CAboutDlg: the about box (template 100 of the language library).
#pragma once

#include "afxwin.h"

namespace kestrel {

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};

} // namespace kestrel
