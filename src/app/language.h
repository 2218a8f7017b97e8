// Choosing and loading the language resource library named by KTXLang.ini, which
// sits beside the executable.
#pragma once

#include <windows.h>

#include <string>

// The failures of language loading; the numbers appear in the error texts.
enum class LangError {
    None = 0,
    ConfigNotFound = 1,    // no KTXLang.ini
    CountMissing = 2,      // [Lang] Count absent
    SelectMissing = 3,     // [Lang] Select absent
    LibraryNotFound = 4,   // no KTXLang_<code>.dll
    LibraryLoadFailed = 5  // the library is not a loadable module
};

// The built-in text shown for a failure (no language library exists to hold it);
// null for LangError::None.
const wchar_t* LanguageErrorText(LangError err);

// Where the choice led: the files involved and the language picked.
struct LanguageChoice {
    std::wstring strConfigPath;   // <dir>KTXLang.ini
    int iLanguage = 0;            // 1-based number used for the code key
    std::wstring strCode;         // at most 9 characters; "JPN" when the key is missing
    std::wstring strLibraryPath;  // <dir>KTXLang_<code>.dll
};

// Drive and directory of a module path, with the trailing backslash.
std::wstring ModuleDirectory(const std::wstring& strModulePath);

// Reads the configuration beside strModulePath and finds the library it selects
// (everything short of loading it). A Count below Select picks language 1.
LangError ResolveLanguageLibrary(const std::wstring& strModulePath, LanguageChoice& choice);

// Resolves and loads the library; hLib is set only on success.
LangError LoadLanguageLibrary(const std::wstring& strModulePath, HMODULE& hLib,
                              LanguageChoice* pChoice = nullptr);

// Start-up's form: loads the library beside this executable, or shows the error box
// (captioned "Error", owned by the focus window) and returns null. The caller owns
// the handle and makes it the resource module.
HMODULE LoadLanguageLibraryOrReport();
