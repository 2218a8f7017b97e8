/*
 * Formats text, reads string table resources and converts between wide and narrow strings. The
 * formatter and the converters work in two passes, one to measure and one to fill a buffer of that
 * size. Failures come back as empty text.
 */
#include "fwstring.h"

#include <vector>

std::wstring StrFormatV(const wchar_t* fmt, va_list args) {
    if (!fmt) return {};
    // The C runtime's own functions: its %s means a wide string in a wide format,
    // as the program's format strings expect (the C99 formatter reads it as narrow).
    va_list copy;
    // Measuring uses up an argument list, so it gets a copy and the original remains for the real
    // formatting.
    va_copy(copy, args);
    const int n = _vscwprintf(fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    // The extra place is for the terminator: 42 with "%d" measures 2, uses a buffer of 3 and is
    // cut back to 2.
    std::wstring out(static_cast<size_t>(n) + 1, L'\0');
    const int written = _vsnwprintf(out.data(), out.size(), fmt, args);
    if (written < 0) return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

std::wstring StrFormat(const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::wstring out = StrFormatV(fmt, args);
    va_end(args);
    return out;
}

namespace {
// A string table block holds 16 counted strings; block n holds ids 16(n-1)..16n-1.
const wchar_t* FindString(HINSTANCE module, UINT id, size_t& length) {
    // Id 100 lies in block 7 (100 / 16 + 1) at position 4, so four strings are skipped.
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
    if (!res) return nullptr;
    HGLOBAL data = LoadResource(module, res);
    if (!data) return nullptr;
    const auto* p = static_cast<const WCHAR*>(LockResource(data));
    const DWORD bytes = SizeofResource(module, res);
    if (!p) return nullptr;
    const WCHAR* end = p + bytes / sizeof(WCHAR);
    for (UINT i = 0; i < (id & 15); ++i) {
        if (p >= end) return nullptr;
        p += 1 + *p;
    }
    // Skipping may have moved p past the end, so it is checked before being read. A zero count
    // marks an unused id and is treated as missing.
    if (p >= end || *p == 0 || p + 1 + *p > end) return nullptr;
    length = *p;
    // Points into the module's resource data, which has no terminator; callers must use length.
    return p + 1;
}
} // namespace

std::wstring LoadStringFrom(HINSTANCE module, UINT id) {
    size_t length = 0;
    const wchar_t* text = FindString(module, id, length);
    return text ? std::wstring(text, length) : std::wstring();
}

bool StringExistsIn(HINSTANCE module, UINT id) {
    size_t length = 0;
    return FindString(module, id, length) != nullptr;
}

std::string NarrowAcp(const std::wstring& text) {
    if (text.empty()) return {};
    // The explicit length keeps the terminator out of the count and lets embedded nulls through.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring WidenAcp(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
