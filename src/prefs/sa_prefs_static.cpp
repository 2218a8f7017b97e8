/*
 * Paints a caption in two layers: a cached background bitmap, holding the shaded band and the
 * constant text, and the window text drawn over it on each paint. The bitmap and both fonts are
 * made on first use and then kept, so the constant text, font name, size and weight must be set
 * before the first drawing. The text colour is read on each paint and can change later.
 */
#include "src/prefs/sa_prefs_static.h"

namespace kestrel {

namespace {
HFONT MakeFont(int iHeight, int iWeight, const std::wstring& strFace) {
    LOGFONTW lf{};
    lf.lfHeight = iHeight;
    lf.lfWeight = iWeight;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    // The family is a fallback hint for the font mapper when the named face is not installed. The
    // caller owns the returned font.
    lf.lfPitchAndFamily = FF_MODERN | DEFAULT_PITCH;
    lstrcpynW(lf.lfFaceName, strFace.c_str(), LF_FACESIZE);
    return ::CreateFontIndirectW(&lf);
}
// True when the font selected into hDC has a glyph for every character of s.
bool CanShow(HDC hDC, const std::wstring& s) {
    std::wstring glyphs(s.size(), L'\0');
    if (::GetGlyphIndicesW(hDC, s.c_str(), static_cast<int>(s.size()), reinterpret_cast<WORD*>(glyphs.data()),
                           GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
        return true;
    for (wchar_t g : glyphs)
        if (static_cast<WORD>(g) == 0xFFFF) return false;
    return true;
}
} // namespace

BEGIN_MESSAGE_MAP(CSAPrefsStatic, CStatic)
    ON_MESSAGE(WM_SETTEXT, &CSAPrefsStatic::OnSetText)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CSAPrefsStatic::CSAPrefsStatic() : clrText(::GetSysColor(COLOR_BTNFACE)) {}

LRESULT CSAPrefsStatic::OnSetText(WPARAM, LPARAM) {
    // The default handler stores the new text first; the repaint then erases the background, so
    // the old caption does not show through.
    Default();
    Invalidate(TRUE);
    return TRUE;
}

BOOL CSAPrefsStatic::OnEraseBkgnd(CDC* pDC) {
    if (!bmCaption.GetSafeHandle()) {
        MakeCaptionBitmap();
        return TRUE;
    }
    RECT rc;
    GetClientRect(&rc);
    CDC mem;
    if (mem.CreateCompatibleDC(pDC)) {
        CSelectObject keep(mem.m_hDC, bmCaption.GetSafeHandle());
        pDC->BitBlt(0, 0, rc.right - rc.left, rc.bottom - rc.top, &mem, 0, 0, SRCCOPY);
    }
    return TRUE;
}

// The band brightens from black on the left to the button face on the right
// along a quadratic curve, in strips of about 1/128 of the width.
void CSAPrefsStatic::MakeCaptionBitmap() {
    RECT rc;
    GetClientRect(&rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    CClientDC dc(this);
    CDC mem;
    if (!mem.CreateCompatibleDC(&dc)) return;
    if (!bmCaption.CreateCompatibleBitmap(&dc, w, h)) return;
    CSelectObject keepBitmap(mem.m_hDC, bmCaption.GetSafeHandle());

    const COLORREF c = ::GetSysColor(COLOR_BTNFACE);
    const long long r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    const long long span = w;
    int x = rc.right;
    const int step = (w / 128 > 1) ? w / 128 : 1;
    while (x > step) {
        x -= step;
        // The distance from the right edge is squared against the squared width. With width 256, x
        // 128 and a channel of 240, t is 16384 and g2 65536, so the channel loses 60 and becomes
        // 180. The 64-bit type matters on wide bars: 240 times 4000 squared is 3.84 billion, too
        // much for an int.
        const long long t = (span - x) * (span - x);
        const long long g2 = span * span;
        const COLORREF strip = RGB(static_cast<BYTE>(r - r * t / g2), static_cast<BYTE>(g - g * t / g2),
                                   static_cast<BYTE>(b - b * t / g2));
        mem.FillSolidRect(x, 0, step, h, strip);
    }
    // The loop stops with at most one step left at the left edge, which is filled with plain
    // black.
    mem.FillSolidRect(0, 0, x, h, RGB(0, 0, 0));

    if (!fontConstant.GetSafeHandle()) fontConstant.Attach(MakeFont(18, FW_BOLD, strFontName));
    CSelectObject keepFont(mem.m_hDC, fontConstant.GetSafeHandle());
    RECT text = rc;
    text.right -= 5;
    mem.SetBkMode(TRANSPARENT);
    const UINT fmt = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
    // The light copy goes down first, one pixel right and below, and the dark copy over it; the
    // light rim left showing makes the text look engraved.
    RECT shifted = text;
    ::OffsetRect(&shifted, 1, 1);
    mem.SetTextColor(::GetSysColor(COLOR_BTNHIGHLIGHT));
    mem.DrawText(strConstantText, &shifted, fmt);
    mem.SetTextColor(::GetSysColor(COLOR_BTNSHADOW));
    mem.DrawText(strConstantText, &text, fmt);
}

void CSAPrefsStatic::OnPaint() {
    CPaintDC dc(this);
    HFONT font = nullptr;
    if (strFontName.empty()) {
        CWnd* parent = GetParent();
        font = parent ? parent->GetFont() : nullptr;
    } else {
        if (!fontCaption.GetSafeHandle()) fontCaption.Attach(MakeFont(iFontSize, iFontWeight, strFontName));
        font = static_cast<HFONT>(fontCaption.GetSafeHandle());
    }
    HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
    const std::wstring text = GetWindowText();
    // A caption the face cannot show (a Japanese page name in Verdana) is drawn
    // in the dialog's own font, which the language library chose for its texts.
    if (!strFontName.empty() && !text.empty() && !CanShow(dc.m_hDC, text)) {
        CWnd* parent = GetParent();
        // The return value can be dropped because old already holds the font the device context
        // came with, and that one is put back at the end.
        if (HFONT dialogFont = parent ? parent->GetFont() : nullptr) dc.SelectObject(dialogFont);
    }
    dc.SetTextColor(clrText);
    dc.SetBkMode(TRANSPARENT);
    RECT rc;
    GetClientRect(&rc);
    rc.left += 5;
    dc.DrawText(text, &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (old) dc.SelectObject(old);
}

} // namespace kestrel
