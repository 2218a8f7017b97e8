/*
 * Finds and loads the resource DLL chosen by an ini file in the executable's folder.
 * LoadLanguageLibraryOrReport hands the module path to LoadLanguageLibrary, which lets
 * ResolveLanguageLibrary work out the file name and then loads it. The first failure stops the
 * sequence, and its LangError travels back up to be turned into a message box text.
 */
#include "language.h"

#include <cstdio>
#include <vector>

namespace {

// Passed as the default value, so it comes back when the key is absent; casting the unsigned
// result to int restores the sign for the comparison.
constexpr int kIniMissing = -9999;

bool FileExists(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// The code becomes part of a file name; anything that could lead elsewhere (a
// folder, a drive, a wildcard for the existence test) names no library of ours.
bool IsPlainFileNamePart(const std::wstring& code) {
    return code.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

std::wstring OwnModulePath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so only a smaller one is
        // accepted; otherwise the buffer doubles from 260 to 520, 1040 and so on.
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

} // namespace

const wchar_t* LanguageErrorText(LangError err) {
    switch (err) {
    case LangError::ConfigNotFound: return L"Language config file not found.\n\n(ErrCode = 0x1)";
    case LangError::CountMissing: return L"Language config error.\n\n(ErrCode = 0x2)";
    case LangError::SelectMissing: return L"Language config error.\n\n(ErrCode = 0x3)";
    case LangError::LibraryNotFound: return L"Language file not found.\n\n(ErrCode = 0x4)";
    case LangError::LibraryLoadFailed: return L"Unable to load language DLL.\n\n(ErrCode = 0x5)";
    case LangError::None: break;
    }
    return nullptr;
}

std::wstring ModuleDirectory(const std::wstring& strModulePath) {
    const size_t slash = strModulePath.find_last_of(L"\\/");
    if (slash != std::wstring::npos) return strModulePath.substr(0, slash + 1);
    // "C:name" keeps its drive; a bare name has no directory.
    if (strModulePath.size() >= 2 && strModulePath[1] == L':') return strModulePath.substr(0, 2);
    return {};
}

LangError ResolveLanguageLibrary(const std::wstring& strModulePath, LanguageChoice& choice) {
    const std::wstring dir = ModuleDirectory(strModulePath);
    choice.strConfigPath = dir + L"KTXLang.ini";
    const wchar_t* ini = choice.strConfigPath.c_str();
    // Only the executable's own folder counts, never the current directory.
    if (dir.empty() || !FileExists(choice.strConfigPath)) return LangError::ConfigNotFound;

    const int iCount = static_cast<int>(GetPrivateProfileIntW(L"Lang", L"Count", kIniMissing, ini));
    if (iCount == kIniMissing) return LangError::CountMissing;
    const int iSelect =
        static_cast<int>(GetPrivateProfileIntW(L"Lang", L"Select", kIniMissing, ini));
    if (iSelect == kIniMissing) return LangError::SelectMissing;
    // With Count 3, a Select of 5 falls back to 1, while a Select of 2 is kept.
    choice.iLanguage = (iCount < iSelect) ? 1 : iSelect;

    wchar_t key[32];
    // Numbers are padded to two digits: language 2 reads Lang02Code, language 12 reads Lang12Code.
    swprintf(key, 32, L"Lang%02dCode", choice.iLanguage);
    wchar_t code[10];
    GetPrivateProfileStringW(L"Lang", key, L"JPN", code, 10, ini);
    choice.strCode = code;

    choice.strLibraryPath = dir + L"KTXLang_" + choice.strCode + L".dll";
    // The character test comes first, so a code with a wildcard never reaches the file search.
    if (!IsPlainFileNamePart(choice.strCode) || !FileExists(choice.strLibraryPath))
        return LangError::LibraryNotFound;
    return LangError::None;
}

LangError LoadLanguageLibrary(const std::wstring& strModulePath, HMODULE& hLib,
                              LanguageChoice* pChoice) {
    LanguageChoice choice;
    const LangError err = ResolveLanguageLibrary(strModulePath, choice);
    // Copied out before the error check, so the caller can see which paths were tried even on
    // failure.
    if (pChoice) *pChoice = choice;
    if (err != LangError::None) return err;
    HMODULE h = LoadLibraryW(choice.strLibraryPath.c_str());
    if (!h) return LangError::LibraryLoadFailed;
    hLib = h;
    return LangError::None;
}

HMODULE LoadLanguageLibraryOrReport() {
    HMODULE hLib = nullptr;
    // If the module path cannot be read, it arrives empty and ends as ConfigNotFound.
    const LangError err = LoadLanguageLibrary(OwnModulePath(), hLib);
    if (err == LangError::None) return hLib;
    MessageBoxW(GetFocus(), LanguageErrorText(err), L"Error", MB_OK);
    return nullptr;
}
