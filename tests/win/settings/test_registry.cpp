/*
 * Gives the settings tests their own view of the registry under HKEY_CURRENT_USER, built on plain
 * Windows calls so that a mistake in the tested code cannot hide itself. Paths are relative to
 * that root and usually come from TestDevicePath. Each call opens and closes what it needs, so no
 * handle or other state is carried between calls.
 */
#include "test_registry.h"

#include <shlwapi.h>

#include <cstdio>
#include <vector>

std::wstring TestDevicePath(const wchar_t* pszSubkey) {
    wchar_t path[64];
    swprintf(path, 64, L"SOFTWARE\\Larkspur\\MRL\\Dev%d", kTestDevIndex);
    std::wstring p = path;
    // Without a subkey the result is the device key itself.
    if (pszSubkey) p += std::wstring(L"\\") + pszSubkey;
    return p;
}

void RemoveTestDeviceKey() {
    SHDeleteKeyW(HKEY_CURRENT_USER, TestDevicePath().c_str());
    // RegDeleteKeyW refuses keys that still have subkeys, so shared parents stay.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Larkspur\\MRL");
    // Comes after MRL, because this key can go only once its child is gone.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Larkspur");
}

std::optional<std::wstring> ReadRawText(const std::wstring& path, const wchar_t* name) {
    // The first call reports type and size without data; a value that is absent or not REG_SZ
    // gives nullopt, which differs from an empty text.
    DWORD type = 0, bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, &type, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // One character more than reported, so the buffer is never empty.
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buf.data(),
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buf.data());
}

bool HasValue(const std::wstring& path, const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

bool HasKey(const std::wstring& path) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

void WriteRawText(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    // The size is in bytes and includes the terminator. The call creates a missing key on the way.
    RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void DeleteRawValue(const std::wstring& path, const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, path.c_str(), name);
}

void DeleteRawKey(const std::wstring& path) { SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str()); }
