/*
 * Reads and updates the language section of an INI file through the Windows profile API.
 * ReadLanguageList gathers count, choice and names, and StoreLanguageChoice reads the file again
 * before writing, so the comparison uses what is on disk.
 */
#include "src/prefs/lang_file.h"

#include <windows.h>

#include <cwchar>

namespace kestrel {

namespace {
// Serves as the default for absent keys: it passes through the API's unsigned return and the cast
// back to int gives -9999 again.
constexpr int kMissing = -9999;
constexpr wchar_t kSection[] = L"Lang";
} // namespace

std::wstring DefaultLanguageFilePath() {
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    wchar_t drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    _wsplitpath_s(module, drive, _MAX_DRIVE, dir, _MAX_DIR, nullptr, 0, nullptr, 0);
    return std::wstring(drive) + dir + L"KTXLang.ini";
}

LanguageList ReadLanguageList(const std::wstring& strIniPath) {
    LanguageList list;
    const int count = static_cast<int>(::GetPrivateProfileIntW(kSection, L"Count", kMissing, strIniPath.c_str()));
    const int select = static_cast<int>(::GetPrivateProfileIntW(kSection, L"Select", kMissing, strIniPath.c_str()));
    if (count == kMissing || select == kMissing) return list;
    list.bValid = true;
    list.iCount = count;
    list.iSelect = select;
    // A damaged file must not make the list endless.
    const int shown = count < 999 ? count : 999;
    for (int n = 1; n <= shown; ++n) {
        wchar_t key[16];
        // Number 3 gives Lang03Name and 120 gives Lang120Name; the cap of 999 keeps the key within
        // 16 characters.
        swprintf(key, 16, L"Lang%02dName", n);
        wchar_t name[80] = {};
        ::GetPrivateProfileStringW(kSection, key, L" ", name, 80, strIniPath.c_str());
        list.names.emplace_back(name);
    }
    return list;
}

bool StoreLanguageChoice(const std::wstring& strIniPath, int iPos) {
    const LanguageList list = ReadLanguageList(strIniPath);
    if (!list.bValid) return false;
    // Positions start at 0 and Select at 1, so position 2 is stored as 3.
    const int n = iPos + 1;
    if (n == list.iSelect || n > list.iCount) return false;
    return ::WritePrivateProfileStringW(kSection, L"Select", std::to_wstring(n).c_str(), strIniPath.c_str()) != FALSE;
}

} // namespace kestrel
