/*
 * Shows a static control as a link and opens its target on a click. PreSubclassWindow prepares
 * target, fonts, size, cursor and tooltip once the window exists; setters called earlier only
 * store their values. Hovering runs between OnMouseMove, which sets m_bOverControl and starts a
 * timer, and OnTimer, which polls the mouse position and ends the hover; CtlColor reads the same
 * flag. A click goes through GotoURL, which filters the target, tries the shell and then the
 * command registered for .htm pages, and its result leads to SetVisited or ReportError.
 */
#include "src/app/hyperlink.h"

#include <shellapi.h>

#include <cwchar>
#include <vector>

namespace kestrel {

namespace {
struct ErrorEntry {
    int nError;
    const wchar_t* pText;
};
constexpr ErrorEntry kErrors[] = {
    {0, L"The operating system is out\nof memory or resources."},
    {SE_ERR_FNF, L"The specified file was not found."},
    {SE_ERR_PNF, L"The specified path was not found."},
    {SE_ERR_ACCESSDENIED, L"The operating system denied\naccess to the specified file."},
    {SE_ERR_OOM, L"There was not enough memory to complete the operation."},
    {ERROR_BAD_FORMAT, L"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {SE_ERR_SHARE, L"A sharing violation occurred. "},
    {SE_ERR_ASSOCINCOMPLETE, L"The filename association is\nincomplete or invalid."},
    {SE_ERR_DDETIMEOUT, L"The DDE transaction could not\nbe completed because the request timed out."},
    {SE_ERR_DDEFAIL, L"The DDE transaction failed."},
    {SE_ERR_DDEBUSY,
     L"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {SE_ERR_NOASSOC, L"There is no application associated\nwith the given filename extension."},
    {SE_ERR_DLLNOTFOUND, L"The specified dynamic-link library was not found."},
};

bool ReadClassesRootDefault(const std::wstring& strKey, std::wstring& strOut) {
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return false;
    wchar_t buf[MAX_PATH + 1] = {};
    // The size passed is one character less than the buffer, because a registry string may come
    // back without its terminator. A longer value makes the query fail, and the function returns
    // false.
    DWORD cb = MAX_PATH * sizeof(wchar_t);
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExW(hKey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
    ::RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    buf[MAX_PATH] = L'\0';
    strOut = buf;
    return true;
}

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
    const size_t n = wcslen(prefix);
    return s.size() > n && _wcsnicmp(s.c_str(), prefix, n) == 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_SETCURSOR()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_CONTROL_REFLECT(STN_CLICKED, &CHyperLink::OnClicked)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CHyperLink::~CHyperLink() {
    // The cursor is a copy made by SetDefaultCursor, so this object owns it and must destroy it.
    if (m_hLinkCursor) ::DestroyCursor(m_hLinkCursor);
}

std::wstring CHyperLink::ErrorText(int nError) {
    std::wstring text = L"Unable to open hyperlink:\n\n";
    for (const ErrorEntry& e : kErrors)
        if (e.nError == nError) return text + e.pText;
    wchar_t buf[64];
    swprintf(buf, 64, L"Unknown Error (%d) occurred.", nError);
    return text + buf;
}

bool CHyperLink::IsOpenableTarget(const std::wstring& strURL) {
    if (!StartsWithNoCase(strURL, L"http://") && !StartsWithNoCase(strURL, L"https://") &&
        !StartsWithNoCase(strURL, L"mailto:"))
        return false;
    // The fallback puts the target on a command line: no quotes, no control characters.
    for (wchar_t c : strURL)
        if (c < 0x20 || c == L'"') return false;
    return true;
}

HINSTANCE CHyperLink::GotoURL(const std::wstring& strURL, int nShowCmd) {
    // The refusal is dressed as a shell result, so OnClicked handles it like any other failure.
    if (!IsOpenableTarget(strURL)) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_ACCESSDENIED));
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", strURL.c_str(), nullptr, nullptr, nShowCmd);
    // ShellExecute returns a status rather than a real handle; values above 32 mean success.
    if (reinterpret_cast<INT_PTR>(result) > HINSTANCE_ERROR) return result;

    std::wstring key;
    // The default value of .htm names a class, and that class holds the open command. If either
    // lookup fails, the shell's own result is returned, so the message describes the first
    // failure.
    if (!ReadClassesRootDefault(L".htm", key)) return result;
    std::wstring command;
    if (!ReadClassesRootDefault(key + L"\\shell\\open\\command", command)) return result;
    // The quoted placeholder is sought first so that its opening quote is cut too. Everything from
    // the placeholder on is dropped: b.exe -u "%1" -x becomes b.exe -u, and the target is appended
    // after a space.
    size_t pos = command.find(L"\"%1\"");
    if (pos == std::wstring::npos) pos = command.find(L"%1");
    if (pos != std::wstring::npos) command.erase(pos);
    command += L" " + strURL;

    // WinExec takes only narrow text. This first call measures the length, terminator included
    // because of the -1, and the second fills the buffer.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, command.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return result;
    std::vector<char> narrow(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_ACP, 0, command.c_str(), -1, narrow.data(), n, nullptr, nullptr);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(::WinExec(narrow.data(), static_cast<UINT>(nShowCmd))));
}

void CHyperLink::ReportError(int nError) { AfxMessageBox(ErrorText(nError), MB_ICONEXCLAMATION); }

// A static control sends STN_CLICKED only with SS_NOTIFY, so without that style OnClicked would
// never run. Sizing comes before the tooltip is added, because the tool rectangle is taken from
// the fitted client area.
void CHyperLink::PreSubclassWindow() {
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() | SS_NOTIFY));
    // Caption and target fill in for each other: a URL set earlier is kept, and an empty caption
    // shows the URL.
    if (m_strURL.empty()) m_strURL = GetWindowText();
    if (GetWindowText().empty()) SetWindowText(m_strURL);

    HFONT font = GetFont();
    if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (!font) font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
    LOGFONTW lf{};
    if (font && ::GetObjectW(font, sizeof(lf), &lf)) {
        m_StdFont.CreateFontIndirect(&lf);
        lf.lfUnderline = TRUE;
        m_UnderlineFont.CreateFontIndirect(&lf);
    }
    PositionWindow();
    SetDefaultCursor();
    m_nUnderline = -1;

    m_ToolTip.Create(this);
    RECT rc;
    GetClientRect(&rc);
    m_ToolTip.AddTool(this, m_strURL.c_str(), &rc, 1);
}

void CHyperLink::SetDefaultCursor() {
    if (m_hLinkCursor) return;
    wchar_t dir[MAX_PATH] = {};
    ::GetWindowsDirectoryW(dir, MAX_PATH);
    const std::wstring path = std::wstring(dir) + L"\\winhlp32.exe";
    // Loaded as data, so none of the module's code runs. The cursor is copied before FreeLibrary
    // because the loaded one belongs to the module.
    if (HMODULE mod = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        if (HCURSOR hand = ::LoadCursorW(mod, MAKEINTRESOURCEW(106)))
            m_hLinkCursor = static_cast<HCURSOR>(::CopyImage(hand, IMAGE_CURSOR, 0, 0, 0));
        ::FreeLibrary(mod);
    }
    // Where the help viewer carries no hand, the system's own hand stands in.
    if (!m_hLinkCursor)
        m_hLinkCursor = static_cast<HCURSOR>(::CopyImage(::LoadCursorW(nullptr, IDC_HAND), IMAGE_CURSOR, 0, 0, 0));
}

void CHyperLink::PositionWindow() {
    if (!m_hWnd || !m_bAdjustToFit) return;
    RECT wnd, client;
    GetWindowRect(&wnd);
    GetClientRect(&client);
    // Borders take up the difference between window and client size; it is added back to the text
    // extent below.
    const int extraW = (wnd.right - wnd.left) - (client.right - client.left);
    const int extraH = (wnd.bottom - wnd.top) - (client.bottom - client.top);
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&wnd);

    const std::wstring text = GetWindowText();
    HDC dc = ::GetDC(m_hWnd);
    // A fresh DC carries the system font, so the control's font must be selected or the measured
    // width would be wrong.
    HGDIOBJ old = ::SelectObject(dc, GetFont() ? static_cast<HGDIOBJ>(GetFont()) : ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE ext{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    ext.cx += extraW;
    ext.cy += extraH;

    const DWORD style = GetStyle();
    const int oldW = wnd.right - wnd.left, oldH = wnd.bottom - wnd.top;
    // The text box keeps the control's alignment. In a 200 by 40 control with text of 80 by 16,
    // centring moves top down by 12 and left by 60.
    if (style & SS_CENTERIMAGE) wnd.top += (oldH - ext.cy) / 2;
    wnd.bottom = wnd.top + ext.cy;
    const DWORD align = style & SS_TYPEMASK;
    if (align == SS_CENTER) wnd.left += (oldW - ext.cx) / 2;
    else if (align == SS_RIGHT) wnd.left = wnd.right - ext.cx;
    wnd.right = wnd.left + ext.cx;
    SetWindowPos(nullptr, wnd.left, wnd.top, wnd.right - wnd.left, wnd.bottom - wnd.top, SWP_NOZORDER);
}

// Changes the target and the tooltip; the visible caption stays as it is.
void CHyperLink::SetURL(const std::wstring& strURL) {
    m_strURL = strURL;
    if (m_hWnd) {
        PositionWindow();
        m_ToolTip.UpdateTipText(m_strURL.c_str(), this, 1);
    }
}

void CHyperLink::SetUnderline(int nUnderline) {
    if (m_nUnderline == nUnderline) return;
    if (m_hWnd) {
        // Both 0 and -1 start from the plain font; under -1 OnMouseMove adds the underline.
        SetFont(static_cast<HFONT>(nUnderline == 1 ? m_UnderlineFont.GetSafeHandle() : m_StdFont.GetSafeHandle()));
        Invalidate();
    }
    m_nUnderline = nUnderline;
}

void CHyperLink::SetVisited(BOOL bVisited) {
    m_bVisited = bVisited;
    if (m_hWnd) Invalidate();
}

HBRUSH CHyperLink::CtlColor(CDC* pDC, UINT) {
    // Visited wins over hovering, so a visited link does not change colour under the mouse.
    pDC->SetTextColor(m_bVisited ? m_crVisitedColour : m_bOverControl ? m_crHoverColour : m_crLinkColour);
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
    if (m_hLinkCursor) {
        ::SetCursor(m_hLinkCursor);
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}

void CHyperLink::OnMouseMove(UINT, CPoint) {
    // The flag lets only the first move of a hover change the font and start the timer.
    if (!m_bOverControl) {
        m_bOverControl = TRUE;
        if (m_nUnderline == -1) SetFont(static_cast<HFONT>(m_UnderlineFont.GetSafeHandle()));
        Invalidate();
        SetTimer(m_nTimerID, 100);
    }
    Default();
}

void CHyperLink::OnTimer(UINT_PTR) {
    const DWORD pos = ::GetMessagePos();
    // The casts to short keep the sign: on a monitor left of the primary one, x = -5 arrives as
    // 65531 in the low word.
    POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    ScreenToClient(&p);
    RECT rc;
    GetClientRect(&rc);
    if (!::PtInRect(&rc, p)) {
        m_bOverControl = FALSE;
        KillTimer(m_nTimerID);
        // With underline mode 1 the underlined font stays after the mouse leaves.
        if (m_nUnderline != 1) SetFont(static_cast<HFONT>(m_StdFont.GetSafeHandle()));
        rc.right += 10;
        InvalidateRect(&rc);
    }
    Default();
}

void CHyperLink::OnClicked() {
    m_bOverControl = FALSE;
    const int result = static_cast<int>(reinterpret_cast<INT_PTR>(GotoURL(m_strURL, SW_SHOW)));
    if (result > HINSTANCE_ERROR) SetVisited(TRUE);
    else ReportError(result);
}

BOOL CHyperLink::OnEraseBkgnd(CDC* pDC) {
    RECT rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, ::GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

void CHyperLink::OnDestroy() {
    // The window may be destroyed during a hover, while the timer is still running.
    KillTimer(m_nTimerID);
    Default();
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg) {
    // The tooltip learns of mouse messages through this relay; the handle test covers messages
    // that arrive before it is created.
    if (m_ToolTip.m_hWnd) m_ToolTip.RelayEvent(pMsg);
    return CStatic::PreTranslateMessage(pMsg);
}

} // namespace kestrel
