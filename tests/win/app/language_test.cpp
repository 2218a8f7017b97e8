// Language library choice with real INI files and modules in scratch folders.
#include "app/language.h"
#include "message_box_watch.h"

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ModuleDirectory keeps the trailing backslash, so callers append a file name to the result
// directly.
std::wstring OwnDirectory() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return ModuleDirectory(path);
}

// The fatal assertion inside expands to a plain return, so this helper has to return void, and a
// failure leaves the helper while its caller carries on.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// A folder that stands for the program's own: the tests put KTXLang.ini and
// libraries into it and pass a module path inside it.
class LanguageFolder {
public:
    explicit LanguageFolder(int n) {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // The process id separates runs that overlap, and n separates folders within one run. The
        // case table counts up from 0, and the single tests take 100 and 101.
        dir = std::wstring(tmp) + L"kestrel_lang_test_" + std::to_wstring(GetCurrentProcessId()) +
              L"_" + std::to_wstring(n) + L"\\";
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    ~LanguageFolder() {
        // SHFileOperation wants a double-NUL list.
        std::wstring from = dir.substr(0, dir.size() - 1);
        // One NUL is appended here and c_str() supplies the second. The trailing backslash was cut
        // off first, so the path names the folder itself and it is deleted with its contents.
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    std::wstring ModulePath() const { return dir + L"Kestrel.exe"; }
    void Ini(const std::string& text) const { WriteFileBytes(dir + L"KTXLang.ini", text); }
    // Copies the built test library under the name the selection code looks for, so code ENU gives
    // KTXLang_ENU.dll next to the INI.
    void Library(const std::wstring& code) const {
        ASSERT_TRUE(CopyFileW((OwnDirectory() + TEST_LANGLIB_NAME).c_str(),
                              (dir + L"KTXLang_" + code + L".dll").c_str(), FALSE));
    }
    // The file exists but cannot be loaded as a module. That leads to LibraryLoadFailed, whereas
    // an absent file gives LibraryNotFound.
    void NotALibrary(const std::wstring& code) const {
        WriteFileBytes(dir + L"KTXLang_" + code + L".dll", "not a module");
    }

    std::wstring dir;
};

struct Case {
    const char* name;
    const char* ini;              // nullptr: no KTXLang.ini
    std::vector<const wchar_t*> libraries;
    const wchar_t* garbage;       // a file named like a library that is none
    LangError expected;
    int language;                 // checked when the INI was read this far
    // A null code marks rows that fail before a language is chosen; the checks of language, code
    // and library path are then skipped.
    const wchar_t* code;
};

// The rows pin the fallbacks. Select=5 with Count=2 falls back to language 1 and ENU, although
// Lang05Code and its library both exist. Select=0 stays 0, has no code entry and takes JPN, as
// does a language without a code; if JPN has no library, the result is LibraryNotFound. A code of
// twelve characters is cut to ABCDEFGHI. The code * is taken literally and must not match the
// KTXLang_ENU.dll that is present.
const Case kCases[] = {
    {"no config file", nullptr, {L"ENU"}, nullptr, LangError::ConfigNotFound, 0, nullptr},
    {"Count missing", "[Lang]\r\nSelect=1\r\nLang01Code=ENU\r\n", {L"ENU"}, nullptr,
     LangError::CountMissing, 0, nullptr},
    {"Count in another section", "[Other]\r\nCount=2\r\n[Lang]\r\nSelect=1\r\n", {}, nullptr,
     LangError::CountMissing, 0, nullptr},
    {"Select missing", "[Lang]\r\nCount=2\r\nLang01Code=ENU\r\n", {L"ENU"}, nullptr,
     LangError::SelectMissing, 0, nullptr},
    {"library missing", "[Lang]\r\nCount=2\r\nSelect=2\r\nLang01Code=ENU\r\nLang02Code=DEU\r\n",
     {L"ENU"}, nullptr, LangError::LibraryNotFound, 2, L"DEU"},
    {"library not loadable", "[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Code=ENU\r\n", {}, L"ENU",
     LangError::LibraryLoadFailed, 1, L"ENU"},
    {"selected language", "[Lang]\r\nCount=2\r\nSelect=2\r\nLang01Code=ENU\r\nLang02Code=JPN\r\n",
     {L"ENU", L"JPN"}, nullptr, LangError::None, 2, L"JPN"},
    {"Count below Select", "[Lang]\r\nCount=2\r\nSelect=5\r\nLang01Code=ENU\r\nLang05Code=XXX\r\n",
     {L"ENU", L"XXX"}, nullptr, LangError::None, 1, L"ENU"},
    {"code missing", "[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Name=English\r\n", {L"JPN"}, nullptr,
     LangError::None, 1, L"JPN"},
    {"code missing, no JPN", "[Lang]\r\nCount=1\r\nSelect=1\r\n", {L"ENU"}, nullptr,
     LangError::LibraryNotFound, 1, L"JPN"},
    {"Select zero", "[Lang]\r\nCount=2\r\nSelect=0\r\nLang01Code=ENU\r\n", {L"ENU", L"JPN"},
     nullptr, LangError::None, 0, L"JPN"},
    {"code cut to nine", "[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Code=ABCDEFGHIJKL\r\n",
     {L"ABCDEFGHI"}, nullptr, LangError::None, 1, L"ABCDEFGHI"},
    {"wildcard code", "[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Code=*\r\n", {L"ENU"}, nullptr,
     LangError::LibraryNotFound, 1, L"*"},
};

TEST(LanguageSelection, CaseTable) {
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row gets an empty folder of its own, so libraries from an earlier row cannot
        // satisfy a later one.
        LanguageFolder folder(n++);
        if (c.ini) folder.Ini(c.ini);
        for (const wchar_t* code : c.libraries) folder.Library(code);
        if (c.garbage) folder.NotALibrary(c.garbage);

        HMODULE hLib = nullptr;
        LanguageChoice choice;
        EXPECT_EQ(LoadLanguageLibrary(folder.ModulePath(), hLib, &choice), c.expected);
        // The config path is expected in every row, even when the INI does not exist, because it
        // follows from the module path alone.
        EXPECT_EQ(choice.strConfigPath, folder.dir + L"KTXLang.ini");
        if (c.code) {
            EXPECT_EQ(choice.iLanguage, c.language);
            EXPECT_EQ(choice.strCode, c.code);
            EXPECT_EQ(choice.strLibraryPath, folder.dir + L"KTXLang_" + c.code + L".dll");
        }
        if (c.expected == LangError::None) {
            // This has to be fatal: with a null module LoadStringW would search the test program's
            // own resources instead of the library's.
            ASSERT_NE(hLib, nullptr);
            wchar_t text[64] = L"";
            LoadStringW(hLib, 1, text, 64);
            EXPECT_STREQ(text, L"test language library");
            // On success the caller owns the module. It must be freed before the folder goes,
            // since Windows does not delete a DLL that is still loaded.
            FreeLibrary(hLib);
        } else {
            EXPECT_EQ(hLib, nullptr);
        }
    }
}

// The code sub\X would turn the library name into KTXLang_sub\X.dll. The test puts a loadable
// library at exactly that place, so only a check of the code itself can yield LibraryNotFound.
TEST(LanguageSelection, CodeCannotReachAnotherFolder) {
    LanguageFolder folder(100);
    folder.Ini("[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Code=sub\\X\r\n");
    // CopyFileW creates no folders, so the subfolder has to exist first.
    CreateDirectoryW((folder.dir + L"KTXLang_sub").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((OwnDirectory() + TEST_LANGLIB_NAME).c_str(),
                          (folder.dir + L"KTXLang_sub\\X.dll").c_str(), FALSE));
    HMODULE hLib = nullptr;
    EXPECT_EQ(LoadLanguageLibrary(folder.ModulePath(), hLib), LangError::LibraryNotFound);
    EXPECT_EQ(hLib, nullptr);
}

// The current directory is made a complete, valid language folder, so a lookup relative to it
// would succeed and the test would notice.
TEST(LanguageSelection, ModulePathWithoutFolderFindsNothing) {
    // Not even a KTXLang.ini in the current directory is used.
    LanguageFolder folder(101);
    folder.Ini("[Lang]\r\nCount=1\r\nSelect=1\r\nLang01Code=ENU\r\n");
    folder.Library(L"ENU");
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    SetCurrentDirectoryW(folder.dir.c_str());
    HMODULE hLib = nullptr;
    const LangError err = LoadLanguageLibrary(L"Kestrel.exe", hLib);
    // The old directory is restored before any check and before the folder's destructor runs,
    // because a process's current directory cannot be removed.
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(err, LangError::ConfigNotFound);
    EXPECT_EQ(hLib, nullptr);
}

// Missing Count and missing Select share their wording and differ just in the code, 0x2 against
// 0x3. None has no text and gives a null pointer.
TEST(LanguageSelection, ErrorTexts) {
    EXPECT_STREQ(LanguageErrorText(LangError::ConfigNotFound),
                 L"Language config file not found.\n\n(ErrCode = 0x1)");
    EXPECT_STREQ(LanguageErrorText(LangError::CountMissing),
                 L"Language config error.\n\n(ErrCode = 0x2)");
    EXPECT_STREQ(LanguageErrorText(LangError::SelectMissing),
                 L"Language config error.\n\n(ErrCode = 0x3)");
    EXPECT_STREQ(LanguageErrorText(LangError::LibraryNotFound),
                 L"Language file not found.\n\n(ErrCode = 0x4)");
    EXPECT_STREQ(LanguageErrorText(LangError::LibraryLoadFailed),
                 L"Unable to load language DLL.\n\n(ErrCode = 0x5)");
    EXPECT_EQ(LanguageErrorText(LangError::None), nullptr);
}

TEST(LanguageSelection, FailureShowsTheErrorBox) {
    // No KTXLang.ini sits beside the test program.
    ASSERT_FALSE(PathFileExistsW((OwnDirectory() + L"KTXLang.ini").c_str()));
    // A non-null start value makes the later null check prove that the call returned and assigned
    // its result.
    HMODULE hLib = reinterpret_cast<HMODULE>(1);
    const CaughtBox box = CatchMessageBox(L"Error", [&] { hLib = LoadLanguageLibraryOrReport(); });
    EXPECT_EQ(hLib, nullptr);
    ASSERT_TRUE(box.bShown);
    EXPECT_EQ(box.strText, LanguageErrorText(LangError::ConfigNotFound));
}

// The result is whatever precedes the file name, with its separator. A drive-relative path keeps
// just C: without a backslash, and a bare file name gives an empty string, which the test of a
// module path without a folder relies on.
TEST(LanguageSelection, ModuleDirectoryKeepsDriveAndFolder) {
    EXPECT_EQ(ModuleDirectory(L"C:\\Program Files\\Kestrel\\Kestrel.exe"),
              L"C:\\Program Files\\Kestrel\\");
    EXPECT_EQ(ModuleDirectory(L"\\\\server\\share\\Kestrel.exe"), L"\\\\server\\share\\");
    EXPECT_EQ(ModuleDirectory(L"C:Kestrel.exe"), L"C:");
    EXPECT_EQ(ModuleDirectory(L"Kestrel.exe"), L"");
}

} // namespace
