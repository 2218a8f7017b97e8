/*
 * Wraps the registry calls so that keys close themselves and values travel as text. Numbers are
 * formatted and passed to WriteString; on the way back QueryText checks type and length before
 * ReadString copies the text or ReadNumber parses it. Opening and creating deliver the key through
 * Receive, which lets one handle object serve several calls in turn.
 */
#include "reg_helper.h"

#include <shlwapi.h>

#include <climits>
#include <cstdio>
#include <cwchar>

CRegKeyHandle& CRegKeyHandle::operator=(CRegKeyHandle&& other) noexcept {
    // Without this test a self-move would close the key and leave the handle empty.
    if (this != &other) {
        Close();
        hKey = other.Release();
    }
    return *this;
}

HKEY* CRegKeyHandle::Receive() {
    Close();
    return &hKey;
}

// Gives up ownership without closing; the caller must now close the key.
HKEY CRegKeyHandle::Release() {
    HKEY h = hKey;
    hKey = nullptr;
    return h;
}

void CRegKeyHandle::Close() {
    if (hKey) {
        RegCloseKey(hKey);
        // Clearing the handle lets the destructor run after an explicit Close without closing
        // twice.
        hKey = nullptr;
    }
}

LONG CRegHelper::OpenKey(const std::wstring& path, CRegKeyHandle& key) const {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.Receive());
}

LONG CRegHelper::CreateKey(const std::wstring& path, CRegKeyHandle& key) const {
    // The disposition is not requested, so a caller that must tell a new key from an existing one
    // tries OpenKey first, as Prepare does.
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, const_cast<wchar_t*>(L""),
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Receive(),
                           nullptr);
}

LONG CRegHelper::DeleteKeyTree(const std::wstring& path) const {
    // RegDeleteKeyW refuses a key that has subkeys, and the device key has several.
    return static_cast<LONG>(SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str()));
}

LONG CRegHelper::WriteString(HKEY key, const wchar_t* name, const std::wstring& text) const {
    // The size is in bytes and stops at the first NUL: "AVI Mux" takes (7 + 1) * 2 = 16.
    const DWORD bytes = static_cast<DWORD>((wcslen(text.c_str()) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          bytes);
}

LONG CRegHelper::WriteNumber(HKEY key, const wchar_t* name, int n) const {
    wchar_t text[16];
    swprintf(text, 16, L"%lu", static_cast<unsigned long>(static_cast<unsigned>(n)));
    return WriteString(key, name, text);
}

namespace {

// Reads a text value into a buffer of wchar_t[N]; false unless it is REG_SZ text
// that fits with its terminator.
template <size_t N>
bool QueryText(HKEY key, const wchar_t* name, wchar_t (&buf)[N]) {
    DWORD type = 0;
    // Holds the capacity going in and the stored size coming out, both in bytes. Longer data makes
    // the query fail.
    DWORD bytes = sizeof(buf);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &bytes) !=
        ERROR_SUCCESS)
        return false;
    // Expandable text is accepted too, but its variables are not expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The stored data need not carry its NUL; a full buffer without one is too long.
    const size_t chars = bytes / sizeof(wchar_t);
    if (chars < N) {
        buf[chars] = L'\0';
        return true;
    }
    return wmemchr(buf, L'\0', N) != nullptr;
}

} // namespace

int CRegHelper::ReadString(HKEY key, const wchar_t* name, std::wstring& out) const {
    wchar_t buf[512 / sizeof(wchar_t)];
    if (!QueryText(key, name, buf)) return kRegMissing;
    out = buf;
    return 0;
}

int CRegHelper::ReadNumber(HKEY key, const wchar_t* name) const {
    wchar_t buf[80 / sizeof(wchar_t)];
    if (!QueryText(key, name, buf)) return kRegMissing;
    return ParseSaturatedDecimal(buf);
}

// For example, " -12x" gives -12, and "x" gives 0.
int ParseSaturatedDecimal(const wchar_t* text) {
    const wchar_t* p = text;
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = (*p++ == L'-');
    long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        value = value * 10 + (*p - L'0');
        // Stopping here keeps long digit strings from overflowing value. The extra 1 lets
        // "-2147483648" through exactly, while "3000000000" ends as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturated either way
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
