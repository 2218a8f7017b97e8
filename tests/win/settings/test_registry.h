// Scratch device keys in the test prefix's registry, removed before and after use.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// A device index no program instance or other suite uses.
inline constexpr int kTestDevIndex = 7301;

std::wstring TestDevicePath(const wchar_t* pszSubkey = nullptr);

// Deletes the test device key; also drops SOFTWARE\Larkspur\MRL and
// SOFTWARE\Larkspur when that leaves them empty.
void RemoveTestDeviceKey();

// Raw registry access that bypasses the code under test.
std::optional<std::wstring> ReadRawText(const std::wstring& path, const wchar_t* name);
bool HasValue(const std::wstring& path, const wchar_t* name);
bool HasKey(const std::wstring& path);
void WriteRawText(const std::wstring& path, const wchar_t* name, const std::wstring& text);
void DeleteRawValue(const std::wstring& path, const wchar_t* name);
void DeleteRawKey(const std::wstring& path);
