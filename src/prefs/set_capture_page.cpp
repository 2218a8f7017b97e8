/*
 * Moves capture settings between a private DevSettings copy and the page's controls. OnInitDialog
 * fills the controls from the copy; the folder buttons, the quality slider and the defaults button
 * change the copy at once, while the remaining controls are read in OnOK. The caller sets the copy
 * beforehand and collects this page's fields with GetSettings. The language choice takes another
 * path: it is kept in the language file and written straight from OnOK.
 */
#include "src/prefs/set_capture_page.h"

#include <shlobj.h>

#include "lang/resource.h"
#include "src/prefs/lang_file.h"

namespace kestrel {

namespace {
constexpr int kRendererBase = IDC_CAP_VMR7 - 2;  // 1127 is renderer kind 2

// Opens the folder browser at the current folder. lpData is the path buffer that BrowseFolder put
// in lParam, and TRUE tells the browser it is a path string rather than an item list.
int CALLBACK BrowseCallback(HWND hWnd, UINT uMsg, LPARAM, LPARAM lpData) {
    if (uMsg == BFFM_INITIALIZED) ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, lpData);
    return 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CSetCapturePage, CSAPrefsSubDlg)
    ON_BN_CLICKED(IDC_CAP_RECBROWSE, &CSetCapturePage::OnBrowseRecPath)
    ON_BN_CLICKED(IDC_CAP_SNAPBROWSE, &CSetCapturePage::OnBrowseSnapPath)
    ON_BN_CLICKED(IDC_CAP_DEFAULTS, &CSetCapturePage::OnDefaults)
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

CSetCapturePage::CSetCapturePage(CWnd* pParent) : CSAPrefsSubDlg(IDD_PAGE_CAPTURE, pParent) {}

void CSetCapturePage::GetSettings(DevSettings& s) const {
    s.bAutoRecOnVSync = devSettings.bAutoRecOnVSync;
    s.iRecQuality = devSettings.iRecQuality;
    s.bAutoSnapOnInterval = devSettings.bAutoSnapOnInterval;
    s.iSnapInterval = devSettings.iSnapInterval;
    s.strRecPath = devSettings.strRecPath;
    s.strSnapPath = devSettings.strSnapPath;
    s.iVidRndrType = devSettings.iVidRndrType;
    s.bAlwaysOnTop = devSettings.bAlwaysOnTop;
    s.iAudOutputBit = devSettings.iAudOutputBit;
}

void CSetCapturePage::DoDataExchange(CDataExchange* pDX) {
    CSAPrefsSubDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CAP_LANGUAGE, cbLanguage);
    DDX_Control(pDX, IDC_CAP_QUALITY, sliderQuality);
    DDX_Control(pDX, IDC_CAP_INTERVAL_SPIN, spinInterval);
    DDX_Control(pDX, IDC_CAP_AUTOREC, chkAutoRec);
    DDX_Control(pDX, IDC_CAP_AUTOSNAP, chkAutoSnap);
}

void CSetCapturePage::ShowQuality() { SetDlgItemInt(IDC_CAP_QUALITY_TEXT, static_cast<UINT>(devSettings.iRecQuality), TRUE); }

BOOL CSetCapturePage::OnInitDialog() {
    CSAPrefsSubDlg::OnInitDialog();
    if (strLangFile.empty()) strLangFile = DefaultLanguageFilePath();
    FillLanguageList();
    SetDlgItemText(IDC_CAP_RECPATH, devSettings.strRecPath);
    SetDlgItemText(IDC_CAP_SNAPPATH, devSettings.strSnapPath);
    sliderQuality.SetRange(1, 20, TRUE);
    sliderQuality.SetPos(devSettings.iRecQuality);
    ShowQuality();
    spinInterval.SetRange(1, 60);
    spinInterval.SetPos(devSettings.iSnapInterval);
    chkAutoRec.SetCheck(devSettings.bAutoRecOnVSync ? BST_CHECKED : BST_UNCHECKED);
    chkAutoSnap.SetCheck(devSettings.bAutoSnapOnInterval ? BST_CHECKED : BST_UNCHECKED);
    // The button id is the base plus the renderer kind, so kind 2 checks the first button; OnOK
    // subtracts the same base.
    CheckRadioButton(IDC_CAP_VMR7, IDC_CAP_EVR, kRendererBase + devSettings.iVidRndrType);
    // A value other than 0 or 1 selects the third button, which OnOK reads back as 2.
    const int audio = devSettings.iAudOutputBit == 0   ? IDC_CAP_AUDIO0
                      : devSettings.iAudOutputBit == 1 ? IDC_CAP_AUDIO1
                                                       : IDC_CAP_AUDIO2;
    CheckRadioButton(IDC_CAP_AUDIO0, IDC_CAP_AUDIO2, audio);
    CheckDlgButton(IDC_CAP_ONTOP, devSettings.bAlwaysOnTop ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CSetCapturePage::FillLanguageList() {
    const LanguageList list = ReadLanguageList(strLangFile);
    // Without a valid list the combo box stays empty, and StoreLanguageChoice later refuses for
    // the same reason.
    if (!list.bValid) return;
    for (const std::wstring& name : list.names) cbLanguage.AddString(name);
    // Select counts from 1 and the combo box from 0, so a stored 3 selects position 2.
    cbLanguage.SetCurSel(list.iSelect - 1);
}

void CSetCapturePage::OnHScroll(UINT, UINT, CScrollBar* pScrollBar) {
    // Scroll messages from different controls arrive here, so the handle is compared before the
    // slider's position is taken over.
    if (pScrollBar && pScrollBar->m_hWnd == sliderQuality.m_hWnd) {
        devSettings.iRecQuality = sliderQuality.GetPos();
        ShowQuality();
    }
    Default();
}

// Returns true and changes strFolder only when a folder with a file system path was chosen.
// Cancelling, or picking an item without such a path, leaves the old folder in place.
bool CSetCapturePage::BrowseFolder(UINT nTitleId, std::wstring& strFolder) {
    wchar_t buffer[MAX_PATH] = {};
    lstrcpynW(buffer, strFolder.c_str(), MAX_PATH);
    const std::wstring title = AfxLoadString(nTitleId);
    BROWSEINFOW bi{};
    bi.hwndOwner = m_hWnd;
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = buffer;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(buffer);
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    if (!pidl) return false;
    // The result is kept so that the item list can be freed before it is tested, which releases it
    // on both outcomes.
    const bool ok = ::SHGetPathFromIDListW(pidl, buffer) != FALSE;
    ::CoTaskMemFree(pidl);
    if (!ok) return false;
    strFolder = buffer;
    return true;
}

void CSetCapturePage::OnBrowseRecPath() {
    if (BrowseFolder(IDS_BROWSE_RECFOLDER, devSettings.strRecPath))
        SetDlgItemText(IDC_CAP_RECPATH, devSettings.strRecPath);
}

void CSetCapturePage::OnBrowseSnapPath() {
    if (BrowseFolder(IDS_BROWSE_SNAPFOLDER, devSettings.strSnapPath))
        SetDlgItemText(IDC_CAP_SNAPPATH, devSettings.strSnapPath);
}

// Resets the folders, quality, interval and the two automatic options, in the copy and on screen
// together. Renderer, audio depth, always-on-top and language keep their values.
void CSetCapturePage::OnDefaults() {
    devSettings.strRecPath = L"C:\\";
    devSettings.strSnapPath = L"C:\\";
    SetDlgItemText(IDC_CAP_RECPATH, devSettings.strRecPath);
    SetDlgItemText(IDC_CAP_SNAPPATH, devSettings.strSnapPath);
    devSettings.iRecQuality = 16;
    sliderQuality.SetPos(16);
    ShowQuality();
    devSettings.iSnapInterval = 1;
    spinInterval.SetPos(1);
    devSettings.bAutoRecOnVSync = 0;
    devSettings.bAutoSnapOnInterval = 0;
    chkAutoRec.SetCheck(BST_UNCHECKED);
    chkAutoSnap.SetCheck(BST_UNCHECKED);
}

void CSetCapturePage::OnOK() {
    devSettings.bAutoRecOnVSync = chkAutoRec.GetCheck() == BST_CHECKED;
    devSettings.bAutoSnapOnInterval = chkAutoSnap.GetCheck() == BST_CHECKED;
    BOOL error = FALSE;
    int interval = spinInterval.GetPos32(&error);
    // The range is enforced again on the value read back: 0 becomes 1 and 75 becomes 60.
    if (interval < 1) interval = 1;
    if (interval > 60) interval = 60;
    devSettings.iSnapInterval = interval;
    const int renderer = GetCheckedRadioButton(IDC_CAP_VMR7, IDC_CAP_EVR);
    // With no button checked the id is 0, and the earlier renderer is kept instead of a negative
    // kind.
    if (renderer) devSettings.iVidRndrType = renderer - kRendererBase;
    const int audio = GetCheckedRadioButton(IDC_CAP_AUDIO0, IDC_CAP_AUDIO2);
    if (audio) devSettings.iAudOutputBit = audio - IDC_CAP_AUDIO0;
    devSettings.bAlwaysOnTop = IsDlgButtonChecked(IDC_CAP_ONTOP) == BST_CHECKED;
    // The flag is raised only when a different language was really written, so pressing OK with
    // the same choice leaves it as it was.
    if (StoreLanguageChoice(strLangFile, cbLanguage.GetCurSel())) bLangChanged = true;
    if (!UpdateData(TRUE)) return;
    CSAPrefsSubDlg::OnOK();
}

} // namespace kestrel
