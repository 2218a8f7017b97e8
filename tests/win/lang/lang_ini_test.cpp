// KTXLang.ini keeps the Japanese language name through the private-profile API,
// also after the capture page writes a new selection.
#include "lang_libs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace langtest;

namespace {

// Gives each test a private copy of KTXLang.ini in a temporary folder, so a test can write to it
// without changing the one beside the executable. The process id in the folder name keeps test
// processes that run at the same time apart.
class LangIni : public testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, tmp);
        dir = std::wstring(tmp) + L"kestrel_lang_ini_" + std::to_wstring(GetCurrentProcessId());
        // The result is not checked, since the folder may be left from an earlier run; if it could
        // not be made, the copy below fails and ends the setup.
        CreateDirectoryW(dir.c_str(), nullptr);
        ini = dir + L"\\KTXLang.ini";
        ASSERT_TRUE(CopyFileW((ExeDir() + L"KTXLang.ini").c_str(), ini.c_str(), FALSE));
    }
    void TearDown() override {
        // The file goes first because RemoveDirectoryW removes only an empty folder.
        DeleteFileW(ini.c_str());
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring Get(const wchar_t* key) const {
        wchar_t buf[80] = {};
        // The default text tells an absent key from one with an empty value. The path must be a
        // full one, as the profile API looks for a bare file name in the Windows folder.
        GetPrivateProfileStringW(L"Lang", key, L"<missing>", buf, 80, ini.c_str());
        return buf;
    }
    int Int(const wchar_t* key) const {
        return static_cast<int>(GetPrivateProfileIntW(L"Lang", key, -9999, ini.c_str()));
    }
    std::string Bytes() const {
        // Binary mode hands over the raw bytes, so the byte-order mark can be compared.
        std::ifstream f(ini.c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::wstring dir, ini;
};

TEST_F(LangIni, ListsBothLanguagesWithEnglishSelected) {
    EXPECT_EQ(Bytes().substr(0, 2), std::string("\xFF\xFE")) << "UTF-16LE with a byte-order mark";
    EXPECT_EQ(Int(L"Count"), 2);
    EXPECT_EQ(Int(L"Select"), 1);
    EXPECT_EQ(Get(L"Lang01Name"), L"English");
    EXPECT_EQ(Get(L"Lang01Code"), L"ENU");
    EXPECT_EQ(Get(L"Lang02Name"), L"\u65e5\u672c\u8a9e");
    EXPECT_EQ(Get(L"Lang02Code"), L"JPN");
}

TEST_F(LangIni, JapaneseNameSurvivesANewSelection) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"Lang", L"Select", L"2", ini.c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());  // flush the cache
    EXPECT_EQ(Int(L"Select"), 2);
    EXPECT_EQ(Get(L"Lang02Name"), L"\u65e5\u672c\u8a9e");
    EXPECT_EQ(Get(L"Lang01Name"), L"English");
    EXPECT_EQ(Int(L"Count"), 2);
    EXPECT_EQ(Bytes().substr(0, 2), std::string("\xFF\xFE"));

    ASSERT_TRUE(WritePrivateProfileStringW(L"Lang", L"Select", L"1", ini.c_str()));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
    EXPECT_EQ(Int(L"Select"), 1);
    EXPECT_EQ(Get(L"Lang02Name"), L"\u65e5\u672c\u8a9e");
}

TEST_F(LangIni, EveryListedCodeNamesALibraryBesideTheProgram) {
    for (int n = 1; n <= Int(L"Count"); ++n) {
        wchar_t key[16];
        // For n = 1 the key is Lang01Code; its value ENU leads to KTXLang_ENU.dll.
        swprintf(key, 16, L"Lang%02dCode", n);
        const std::wstring lib = ExeDir() + L"KTXLang_" + Get(key) + L".dll";
        EXPECT_NE(GetFileAttributesW(lib.c_str()), INVALID_FILE_ATTRIBUTES) << n;
    }
}

} // namespace
