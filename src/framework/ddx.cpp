/*
 * Moves values between dialog members and controls, one field per call, in the direction held by
 * the exchange object. Each lookup through PrepareCtrl also records the control, so that Fail can
 * put the focus on the field in error. Once an exchange has failed, later calls return at once and
 * the user sees one complaint. A range check must therefore directly follow its field's exchange,
 * while that control is still the last one recorded.
 */
#include "ddx.h"

#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <limits>

#include "app.h"

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_hWndLastControl = h;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }

void CDataExchange::Fail() {
    m_bFailed = true;
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        // Only controls that report DLGC_HASSETSEL understand EM_SETSEL. Selecting everything lets
        // the next keystroke replace the bad entry.
        if (::SendMessageW(m_hWndLastControl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
            ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // The handle test makes repeated exchanges harmless: a control object is attached once and
    // skipped from then on.
    if (pDX->m_bFailed || rControl.m_hWnd) return;
    if (HWND h = pDX->PrepareCtrl(nIDC)) rControl.SubclassWindow(h);
}

namespace {
std::wstring ControlText(HWND h) {
    const int n = ::GetWindowTextLengthW(h);
    // One extra character holds the terminator. The reported length may exceed the real one, so
    // the string is cut to the count actually copied.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

template <class T, class Parse>
void ExchangeNumber(CDataExchange* pDX, int nIDC, T& value, const wchar_t* fmt, Parse parse,
                    const wchar_t* complaint) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextW(h, StrFormat(fmt, value).c_str());
        return;
    }
    const std::wstring text = ControlText(h);
    wchar_t* end = nullptr;
    // The parser sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const auto parsed = parse(text.c_str(), &end);
    while (end && std::iswspace(*end)) ++end;
    // The whole text must be one number: "42 " passes, "42x" stops at the x and fails. The limits
    // of T are checked in the wider parsed type, so 5000000000 is refused for a UINT instead of
    // wrapping. On failure value keeps its old content.
    if (text.empty() || !end || *end != L'\0' || end == text.c_str() || errno == ERANGE ||
        parsed < static_cast<decltype(parsed)>(std::numeric_limits<T>::min()) ||
        parsed > static_cast<decltype(parsed)>(std::numeric_limits<T>::max())) {
        AfxMessageBox(complaint, MB_ICONEXCLAMATION);
        pDX->Fail();
        return;
    }
    value = static_cast<T>(parsed);
}
} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = ControlText(h);
    else ::SetWindowTextW(h, value.c_str());
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    ExchangeNumber(pDX, nIDC, value, L"%d",
                   [](const wchar_t* s, wchar_t** e) { return std::wcstoll(s, e, 10); },
                   L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    ExchangeNumber(pDX, nIDC, value, L"%ld",
                   [](const wchar_t* s, wchar_t** e) { return std::wcstoll(s, e, 10); },
                   L"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    ExchangeNumber(pDX, nIDC, value, L"%u",
                   [](const wchar_t* s, wchar_t** e) {
                       while (std::iswspace(*s)) ++s;
                       // Leaving the end pointer on the minus sign makes the caller's
                       // trailing-text check fail, so "-5" and even "-0" are refused.
                       if (*s == L'-') { *e = const_cast<wchar_t*>(s); return 0LL; }
                       return std::wcstoll(s, e, 10);
                   },
                   L"Please enter a positive integer.");
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND b = h; b; b = ::GetWindow(b, GW_HWNDNEXT), ++index) {
        // The first button normally carries WS_GROUP itself, so only a later one ends the group.
        if (b != h && (::GetWindowLongPtrW(b, GWL_STYLE) & WS_GROUP)) break;
        if (!(::SendMessageW(b, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(b, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    // -1 means no selection in both directions.
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, std::wstring& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = ControlText(h);
        return;
    }
    const LRESULT i = ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(value.c_str()));
    // A listed string is selected; any other is set as the window text, which suits combos with an
    // edit field.
    if (i != CB_ERR) ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    else ::SetWindowTextW(h, value.c_str());
}

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    // The slider clamps the position to its range, so the range must be set before values are
    // loaded.
    if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, TBM_GETPOS, 0, 0));
    else ::SendMessageW(h, TBM_SETPOS, TRUE, value);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate) return;
    // Both bounds are allowed: for 1 to 10, 0 and 11 fail. The member already holds the refused
    // number if its exchange ran first.
    if (value < minVal || value > maxVal) {
        AfxMessageBox(StrFormat(L"Please enter an integer between %d and %d.", minVal, maxVal), MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
