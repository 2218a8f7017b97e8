// Texts: std::wstring plus a printf-style formatter with the Windows meaning of
// the conversions (%s is a wide string, %S a narrow one), and string resources.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <string>

using CString = std::wstring;

// Formats like swprintf; an invalid format yields an empty text.
std::wstring StrFormat(const wchar_t* fmt, ...);
std::wstring StrFormatV(const wchar_t* fmt, va_list args);

// String resource id from the given module's string table; a missing string (or
// module) yields an empty text. The resource-module form is AfxLoadString.
std::wstring LoadStringFrom(HINSTANCE module, UINT id);
bool StringExistsIn(HINSTANCE module, UINT id);

// Narrow <-> wide through the system code page (CP_ACP).
std::string NarrowAcp(const std::wstring& text);
std::wstring WidenAcp(const std::string& text);
