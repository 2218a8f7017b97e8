// CSetCapturePage: recording and snapshot folders, recording quality, snapshot
// interval, automatic recording and snapshots, video renderer, audio output
// depth, always-on-top and the user-interface language.
#pragma once

#include "afxwin.h"

#include <string>

#include "settings/dev_settings.h"
#include "src/prefs/sa_prefs_sub_dlg.h"

namespace kestrel {

class CSetCapturePage : public CSAPrefsSubDlg {
public:
    explicit CSetCapturePage(CWnd* pParent = nullptr);

    // Copies the whole record; called before the dialog runs.
    void SetSettings(const DevSettings& s) { devSettings = s; }
    // Writes this page's fields into s, leaving every other field alone.
    void GetSettings(DevSettings& s) const;
    bool IsLanguageChanged() const { return bLangChanged; }
    // The language file; the program's own KTXLang.ini unless set.
    void SetLanguageFile(const std::wstring& strPath) { strLangFile = strPath; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

    DevSettings devSettings;
    CComboBox cbLanguage;
    CSliderCtrl sliderQuality;
    CSpinButtonCtrl spinInterval;
    CButton chkAutoRec;
    CButton chkAutoSnap;

protected:
    void OnBrowseRecPath();
    void OnBrowseSnapPath();
    void OnDefaults();
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    DECLARE_MESSAGE_MAP()

private:
    void FillLanguageList();
    bool BrowseFolder(UINT nTitleId, std::wstring& strFolder);
    void ShowQuality();

    bool bLangChanged = false;
    std::wstring strLangFile;
};

} // namespace kestrel
