// The language list in KTXLang.ini beside the program, as the capture page reads
// and writes it.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// "<drive><dir>KTXLang.ini" of this program's own module file.
std::wstring DefaultLanguageFilePath();

struct LanguageList {
    bool bValid = false;              // both Count and Select present
    int iCount = 0;
    int iSelect = 0;
    std::vector<std::wstring> names;  // Lang01Name ... (at most 79 characters each)
};

LanguageList ReadLanguageList(const std::wstring& strIniPath);

// Stores list position iPos as the choice; true when a new value was written.
bool StoreLanguageChoice(const std::wstring& strIniPath, int iPos);

} // namespace kestrel
