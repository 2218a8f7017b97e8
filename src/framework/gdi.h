// GDI with RAII: device contexts (paint, client, window, memory) and owned GDI
// objects (fonts, brushes, pens, bitmaps). A CDC made from a handle borrows it.
#pragma once
#include <windows.h>

#include <string>

#include "fwtypes.h"

class CWnd;

// Copying is disabled because two objects would otherwise release the same handle.
class CDC {
public:
    CDC() = default;
    explicit CDC(HDC hDC) : m_hDC(hDC) {}   // borrowed
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC();

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // An owned memory DC compatible with pDC (or the screen).
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    // The caller stays responsible for an attached handle; the destructor will not delete it.
    void Attach(HDC hDC) { m_hDC = hDC; m_bOwned = false; }
    // Hands the handle over without deleting it, and the caller must release it from then on.
    HDC Detach() { HDC h = m_hDC; m_hDC = nullptr; m_bOwned = false; return h; }

    // Returns the object selected before. Keep it and select it again before the new one is
    // deleted, or use CSelectObject.
    HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
    HGDIOBJ SelectStockObject(int nIndex) { return ::SelectObject(m_hDC, ::GetStockObject(nIndex)); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int nMode) { return ::SetBkMode(m_hDC, nMode); }
    void FillRect(LPCRECT lpRect, HBRUSH hBrush) { ::FillRect(m_hDC, lpRect, hBrush); }
    void FillSolidRect(LPCRECT lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    // The length is passed on, so embedded nulls do not end the text.
    BOOL TextOut(int x, int y, const std::wstring& s) {
        return ::TextOutW(m_hDC, x, y, s.c_str(), static_cast<int>(s.size()));
    }
    // With DT_CALCRECT in nFormat nothing is drawn and lpRect receives the size needed.
    int DrawText(const std::wstring& s, LPRECT lpRect, UINT nFormat) {
        return ::DrawTextW(m_hDC, s.c_str(), static_cast<int>(s.size()), lpRect, nFormat);
    }
    CSize GetTextExtent(const std::wstring& s) const;
    BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
        return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
    }
    int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hDC, nIndex); }

protected:
    // Stays false in the paint, client and window classes, whose handles go back through EndPaint
    // or ReleaseDC instead of DeleteDC.
    bool m_bOwned = false;   // DeleteDC on destruction
};

// For use while handling WM_PAINT: BeginPaint marks the window's invalid area as valid, and the
// destructor ends the painting.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    // Kept because EndPaint needs the same window that BeginPaint was given.
    HWND m_hWnd;
};

// Borrows the context for one scope, so it should be a short-lived local.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);   // null: the screen
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// Covers the whole window including its frame and caption, with the origin at the window's upper
// left corner.
class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* pWnd);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};

// An owned GDI object, deleted on destruction (stock objects are never deleted).
class CGdiObject {
public:
    CGdiObject() = default;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    // Fonts, brushes, pens and bitmaps add no data of their own, so this one destructor releases
    // them all.
    virtual ~CGdiObject() { DeleteObject(); }

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership and deletes the object held before, so h must not be the handle already
    // held. A null h returns FALSE and leaves the wrapper empty, which is how the create functions
    // below report failure.
    BOOL Attach(HGDIOBJ h) { DeleteObject(); m_hObject = h; return h != nullptr; }
    // Use this to let the GDI object outlive the wrapper.
    HGDIOBJ Detach() { HGDIOBJ h = m_hObject; m_hObject = nullptr; return h; }
    BOOL DeleteObject();
    int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision,
                    BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily, LPCWSTR lpszFacename);
    BOOL GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf) != 0; }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // A constructor cannot return failure; a null handle afterwards shows that no brush was made.
    explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
    // Copies the system colour as it is now. After a change of system colours the brush must be
    // created again.
    BOOL CreateSysColorBrush(int nIndex) { return Attach(::CreateSolidBrush(::GetSysColor(nIndex))); }
};

class CPen : public CGdiObject {
public:
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF c) { return Attach(::CreatePen(nPenStyle, nWidth, c)); }
};

class CBitmap : public CGdiObject {
public:
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    // Bitmap resource from the current resource module.
    BOOL LoadBitmap(UINT nIDResource);
    // pDC must not be null. A new memory context holds a monochrome bitmap, so pass the window or
    // screen context to get a colour one.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
        return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
    }
    BOOL GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap) != 0; }
};

// Selects an object into a DC for one scope and puts the previous one back.
class CSelectObject {
public:
    // The object must outlive this scope guard. Declare the guard after it: locals are destroyed
    // in reverse order, so the object is selected out before it is deleted.
    CSelectObject(HDC hDC, HGDIOBJ h) : m_hDC(hDC), m_old(::SelectObject(hDC, h)) {}
    ~CSelectObject() { ::SelectObject(m_hDC, m_old); }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_old;
};
