/*
 * Builds the about box as a dialog from template IDD_ABOUTBOX.
 */
#include "src/app/about_dlg.h"

#include "lang/resource.h"

namespace kestrel {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

} // namespace kestrel
