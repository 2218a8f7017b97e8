// Registry access under HKEY_CURRENT_USER, with every value stored as REG_SZ text.
#pragma once

#include <windows.h>

#include <string>

// Value a read returns when the value is absent or unusable; a stored -9999
// reads the same and so counts as missing too.
inline constexpr int kRegMissing = -9999;

// Owns one open registry key; closes it on destruction.
class CRegKeyHandle {
public:
    CRegKeyHandle() = default;
    explicit CRegKeyHandle(HKEY h) : hKey(h) {}
    CRegKeyHandle(const CRegKeyHandle&) = delete;
    CRegKeyHandle& operator=(const CRegKeyHandle&) = delete;
    CRegKeyHandle(CRegKeyHandle&& other) noexcept : hKey(other.Release()) {}
    CRegKeyHandle& operator=(CRegKeyHandle&& other) noexcept;
    ~CRegKeyHandle() { Close(); }

    HKEY Get() const { return hKey; }
    explicit operator bool() const { return hKey != nullptr; }
    HKEY* Receive();  // closes any held key, for APIs that return one
    HKEY Release();
    void Close();

private:
    HKEY hKey = nullptr;
};

// Stateless; every path is relative to HKEY_CURRENT_USER.
class CRegHelper {
public:
    // Opens an existing key with full access; ERROR_SUCCESS or the registry's error.
    LONG OpenKey(const std::wstring& path, CRegKeyHandle& key) const;
    // Opens the key, creating it (and missing parents) when absent.
    LONG CreateKey(const std::wstring& path, CRegKeyHandle& key) const;
    // Removes the key with every subkey and value.
    LONG DeleteKeyTree(const std::wstring& path) const;

    // Writes REG_SZ text, terminating NUL included.
    LONG WriteString(HKEY key, const wchar_t* name, const std::wstring& text) const;
    // Writes n as unsigned decimal text ("%lu"): -1 is stored as 4294967295.
    LONG WriteNumber(HKEY key, const wchar_t* name, int n) const;

    // 0 with the text in out, or kRegMissing (out untouched) when the value is
    // absent, not text, or longer than 255 characters.
    int ReadString(HKEY key, const wchar_t* name, std::wstring& out) const;
    // The value's signed decimal text, saturated to the 32-bit range, or
    // kRegMissing when the value is absent, not text, or longer than 39 characters.
    int ReadNumber(HKEY key, const wchar_t* name) const;
};

// Signed decimal conversion that saturates: leading blanks, an optional sign and
// digits up to the first other character; no digits give 0.
int ParseSaturatedDecimal(const wchar_t* text);
