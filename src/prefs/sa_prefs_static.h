// CSAPrefsStatic: the caption bar of the preferences dialog. Draws the page name
// over a band shaded from black to the button face, with a fixed engraved text
// at its right end.
#pragma once

#include "afxwin.h"

#include <string>

namespace kestrel {

class CSAPrefsStatic : public CStatic {
public:
    CSAPrefsStatic();

    void SetConstantText(const std::wstring& s) { strConstantText = s; }
    void SetFontName(const std::wstring& s) { strFontName = s; }
    void SetFontSize(int n) { iFontSize = n; }
    void SetFontWeight(int n) { iFontWeight = n; }
    void SetTextColor(COLORREF c) { clrText = c; }

    std::wstring strFontName;
    int iFontSize = 12;
    int iFontWeight = 400;
    COLORREF clrText;
    std::wstring strConstantText;

protected:
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void MakeCaptionBitmap();

    CFont fontCaption;
    CFont fontConstant;
    CBitmap bmCaption;
};

} // namespace kestrel
