// CRegHelper against the real registry: the text encoding of numbers, the
// saturating read, the 255-character limit and what counts as missing.
#include "settings/reg_helper.h"
#include "test_registry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The device key is removed before each test as well as after it, so values left by an aborted run
// cannot reach the next one.
class RegHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveTestDeviceKey();
        ASSERT_EQ(reg.CreateKey(path, key), ERROR_SUCCESS);
    }
    void TearDown() override {
        // Closed first, because Windows keeps a deleted key alive until its last open handle is
        // closed.
        key.Close();
        RemoveTestDeviceKey();
    }

    CRegHelper reg;
    CRegKeyHandle key;
    const std::wstring path = TestDevicePath(L"Scratch");
};

// Writing and reading are not symmetric for negative numbers. The writer prints the 32 bits as
// unsigned, so -1 becomes 4294967295; the reader finds that above INT_MAX and clamps it. A
// negative setting therefore comes back as INT_MAX.
TEST_F(RegHelperTest, NumbersAreStoredAsUnsignedDecimalText) {
    struct Case {
        int n;
        const wchar_t* stored;
        int readBack;
    };
    const Case cases[] = {
        {0, L"0", 0},
        {75, L"75", 75},
        {INT_MAX, L"2147483647", INT_MAX},
        {-1, L"4294967295", INT_MAX},
        {-9999, L"4294957297", INT_MAX},
        {INT_MIN, L"2147483648", INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(reg.WriteNumber(key.Get(), L"v", c.n), ERROR_SUCCESS);
        EXPECT_EQ(ReadRawText(path, L"v"), std::wstring(c.stored));
        EXPECT_EQ(reg.ReadNumber(key.Get(), L"v"), c.readBack);
    }
}

// Text placed in the registry directly may carry a sign, and then negative numbers do load.
// Leading blanks are skipped, reading stops at the first character that is no digit, and text
// without digits gives 0 rather than kRegMissing.
TEST_F(RegHelperTest, NumberTextIsReadSignedAndSaturated) {
    struct Case {
        const wchar_t* text;
        int expected;
    };
    const Case cases[] = {
        {L"-9999", kRegMissing},  // indistinguishable from a missing value
        {L"-1", -1},
        {L"  42", 42},
        {L"+7", 7},
        {L"12abc", 12},
        {L"abc", 0},
        {L"", 0},
        {L"99999999999999999999", INT_MAX},
        {L"-4294967295", INT_MIN},
        {L"-2147483648", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        WriteRawText(path, L"v", c.text);
        EXPECT_EQ(reg.ReadNumber(key.Get(), L"v"), c.expected);
    }
}

TEST_F(RegHelperTest, UnusableNumberValuesReadAsMissing) {
    EXPECT_EQ(reg.ReadNumber(key.Get(), L"absent"), kRegMissing);
    // 40 characters do not fit the 80-byte buffer with their terminator.
    WriteRawText(path, L"long", std::wstring(39, L'1').insert(0, L"0"));
    EXPECT_EQ(reg.ReadNumber(key.Get(), L"long"), kRegMissing);
    // 38 zeros and the 5 make 39 characters; with the terminator that is 40 units of 2 bytes,
    // exactly the 80 bytes available.
    WriteRawText(path, L"fits", std::wstring(38, L'0') + L"5");
    EXPECT_EQ(reg.ReadNumber(key.Get(), L"fits"), 5);
    const DWORD dw = 12;
    // The number must be stored as text: a REG_DWORD holding 12 reads as missing, not as 12.
    RegSetValueExW(key.Get(), L"dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw),
                   sizeof(dw));
    EXPECT_EQ(reg.ReadNumber(key.Get(), L"dword"), kRegMissing);
}

// The limit applies to reading alone. The writer stores 256 characters in full, and the next read
// then reports them as missing.
TEST_F(RegHelperTest, TextsUpTo255CharactersRoundTrip) {
    const std::wstring fits(255, L'x');
    const std::wstring tooLong(256, L'y');
    ASSERT_EQ(reg.WriteString(key.Get(), L"fits", fits), ERROR_SUCCESS);
    ASSERT_EQ(reg.WriteString(key.Get(), L"long", tooLong), ERROR_SUCCESS);
    EXPECT_EQ(ReadRawText(path, L"long"), tooLong);  // written in full

    // The preset text shows whether a failed read touches its output. It must not, so a caller can
    // put a default there beforehand.
    std::wstring out = L"untouched";
    EXPECT_EQ(reg.ReadString(key.Get(), L"fits", out), 0);
    EXPECT_EQ(out, fits);
    out = L"untouched";
    EXPECT_EQ(reg.ReadString(key.Get(), L"long", out), kRegMissing);
    EXPECT_EQ(out, L"untouched");
    EXPECT_EQ(reg.ReadString(key.Get(), L"absent", out), kRegMissing);
}

TEST_F(RegHelperTest, TextWithoutStoredTerminatorIsReadWhole) {
    const wchar_t raw[] = L"D:\\rec";
    // Six characters are 12 bytes, which leaves the terminator out of the stored data. The reader
    // has to end the text itself.
    RegSetValueExW(key.Get(), L"raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw),
                   6 * sizeof(wchar_t));
    std::wstring out;
    EXPECT_EQ(reg.ReadString(key.Get(), L"raw", out), 0);
    EXPECT_EQ(out, L"D:\\rec");

    // 256 characters and no terminator exactly fill the buffer: too long.
    const std::wstring full(256, L'z');
    RegSetValueExW(key.Get(), L"full", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.c_str()),
                   256 * sizeof(wchar_t));
    EXPECT_EQ(reg.ReadString(key.Get(), L"full", out), kRegMissing);
}

// CreateKey also makes the missing parent A, while OpenKey makes nothing and leaves the handle
// empty when it fails.
TEST_F(RegHelperTest, OpenFailsWhereCreateSucceeds) {
    const std::wstring sub = path + L"\\A\\B";
    CRegKeyHandle h;
    EXPECT_NE(reg.OpenKey(sub, h), ERROR_SUCCESS);
    EXPECT_FALSE(h);
    EXPECT_EQ(reg.CreateKey(sub, h), ERROR_SUCCESS);
    EXPECT_TRUE(h);
    h.Close();
    EXPECT_EQ(reg.OpenKey(sub, h), ERROR_SUCCESS);
    // Closed before the tree is deleted, so that no open handle keeps B alive when HasKey looks
    // for its parent.
    h.Close();
    EXPECT_EQ(reg.DeleteKeyTree(path + L"\\A"), ERROR_SUCCESS);
    EXPECT_FALSE(HasKey(path + L"\\A"));
}

} // namespace
