// CDevSettingsStore against the real registry: preparation of the device key,
// the version rule, and the load and save rules of each subkey.
#include "settings/dev_settings_store.h"
#include "settings/settings_fields.h"
#include "test_registry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const std::wstring kDefaultCodec = kDefaultCodecName;

// These tests share one device key in the registry, so it is cleared on both sides of each test.
// Most of them build the key with Loaded(), change it through the raw helpers or SaveAll, and call
// Loaded() again to see what a new store makes of it.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveTestDeviceKey(); }
    void TearDown() override { RemoveTestDeviceKey(); }

    // A store for the test device, loaded as the main frame loads it.
    static CDevSettingsStore Loaded() {
        // Each call uses a new store, so the result reflects the registry and not an earlier
        // record. The check is an EXPECT because gtest's ASSERT macros need a function that
        // returns void.
        CDevSettingsStore store;
        store.iDevIndex = kTestDevIndex;
        EXPECT_EQ(store.Load(), 1);
        return store;
    }

    const std::wstring general = TestDevicePath(L"General");
    const std::wstring capture = TestDevicePath(L"Capture");
    const std::wstring encMux = TestDevicePath(L"EncMux");
    const std::wstring mjpeg = TestDevicePath(L"EncMux\\MJPEGParam");
};

// This is the state before any Load: the profile tables are filled, the texts are empty and the
// index is 0, which is why the path ends in Dev0. A caller has to set iDevIndex before loading to
// reach another device's key.
TEST_F(SettingsStoreTest, ConstructionFillsTablesAndLeavesTextsEmpty) {
    CDevSettingsStore store;
    EXPECT_EQ(store.iDevIndex, 0);
    EXPECT_TRUE(store.devSettings.strRecPath.empty());
    EXPECT_TRUE(store.devSettings.DefAudioCodec.empty());
    EXPECT_EQ(store.GetMpeg2Profile(22).iMinBitrate, 30000);
    EXPECT_EQ(store.GetMpeg2Profile(22).iAvgBitrate, 18000);
    EXPECT_EQ(store.GetAvcProfile(17).iBitrate, 24000);
    EXPECT_EQ(store.GetAvcProfile(18).iBitrate, 0);  // outside the table
    // An index outside the table yields an entry whose fields read 0 instead of failing, so a
    // caller cannot tell a bad index from the result of the call alone.
    EXPECT_EQ(store.GetMpeg2Profile(-1).iPresetIdx, 0);
    EXPECT_EQ(store.DevicePath(), L"SOFTWARE\\Larkspur\\MRL\\Dev0");
}

// Two sets of defaults meet here: those that preparation writes into a new key, and those that a
// load uses for values it finds missing. The test checks the stored text first and the loaded
// record after it.
TEST_F(SettingsStoreTest, FreshKeyIsBuiltWithDefaults) {
    const CDevSettingsStore store = Loaded();
    const DevSettings& s = store.devSettings;

    EXPECT_EQ(ReadRawText(TestDevicePath(), L"iRegDBVer"), L"4");
    // What preparation writes, as stored text.
    struct Stored {
        // Points at the fixture's path strings, which outlive this table.
        const std::wstring* key;
        const wchar_t* name;
        std::wstring text;
    };
    // The positions are written as -1 and stored as unsigned text, hence 4294967295.
    const Stored stored[] = {
        {&general, L"iXPos", L"4294967295"},    {&general, L"iYSize", L"4294967295"},
        {&general, L"iLastAudSmplRate", L"0"},  {&general, L"iLastVidRes", L"99"},
        {&general, L"iVidPlyRndrType", L"4"},   {&general, L"iROffset", L"256"},
        {&general, L"bSaveGraph", L"1"},        {&capture, L"strRecPath", L"C:\\"},
        {&capture, L"strSnapPath", L"C:\\"},    {&capture, L"iRecQuality", L"16"},
        {&capture, L"AviMuxIntvlParamDur", L"100"}, {&encMux, L"DefAudioCodec", kDefaultCodec},
        {&encMux, L"DefVideoCodec", kDefaultCodec}, {&encMux, L"DefRecMuxer", L"AVI Mux"},
        {&encMux, L"DefRecFileExt", L"0"},      {&mjpeg, L"iQuality", L"75"},
    };
    for (const Stored& v : stored) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(v.name)));
        EXPECT_EQ(ReadRawText(*v.key, v.name), v.text);
    }
    for (const wchar_t* absent : {L"bDeinterlacePvw", L"bMaintainAspRt"})
        EXPECT_FALSE(HasValue(general, absent));
    EXPECT_FALSE(HasValue(capture, L"debug"));
    EXPECT_FALSE(HasValue(encMux, L"DefCodecType"));

    // The -1 positions come back saturated; the two last-signal values come back as
    // written, not as their load defaults.
    EXPECT_EQ(s.iXPos, INT_MAX);
    EXPECT_EQ(s.iLastAudSmplRate, 0);
    EXPECT_EQ(s.iLastVidRes, 99);
    // Neither of these two values was written, as checked above, so 0 and 1 are the load defaults.
    EXPECT_EQ(s.bDeinterlacePvw, 0);
    EXPECT_EQ(s.bMaintainAspRt, 1);
    EXPECT_EQ(s.strRecPath, L"C:\\");
    EXPECT_EQ(s.DefRecMuxer, L"AVI Mux");
    EXPECT_EQ(s.DefAudioCodec, kDefaultCodec);
    EXPECT_EQ(s.DefVideoCodec.size(), 6u);
    EXPECT_EQ(s.DefCodecType, 0);
    EXPECT_EQ(s.iQuality, 75);
}

// The units are compared as numbers, so the expected side does not depend on the encoding of this
// source file. The index in the message names the unit that differs.
TEST_F(SettingsStoreTest, DefaultCodecNameIsExactlySixCodeUnits) {
    const wchar_t expected[] = {0x201D, 0x00F1, 0x02C6, 0x00B3, 0x008F, 0x006B};
    ASSERT_EQ(kDefaultCodec.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(kDefaultCodec[i], expected[i]) << i;
}

// A layout older than 4 is wiped and rebuilt, and a missing version counts as older. The text
// -9999 is the marker for a missing number, so it is treated the same way. Version 5 keeps its
// content, yet the stored version is set to 4 in either case.
TEST_F(SettingsStoreTest, VersionRuleWipesOnlyOlderLayouts) {
    struct Case {
        const wchar_t* version;  // nullptr: no iRegDBVer value
        bool kept;
    };
    const Case cases[] = {{nullptr, false}, {L"3", false}, {L"-9999", false},
                          {L"4", true},     {L"5", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : L"(none)");
        RemoveTestDeviceKey();
        // Writing the raw text also creates the device key where it is absent. For the null case
        // the key comes into being with the next line and has no version value.
        if (c.version) WriteRawText(TestDevicePath(), L"iRegDBVer", c.version);
        WriteRawText(general, L"iXPos", L"77");
        // Preparation does not recreate this subkey, so its presence after the load shows whether
        // the old tree was kept.
        WriteRawText(TestDevicePath(L"Stale"), L"x", L"1");

        const CDevSettingsStore store = Loaded();
        EXPECT_EQ(ReadRawText(TestDevicePath(), L"iRegDBVer"), L"4");
        EXPECT_EQ(HasKey(TestDevicePath(L"Stale")), c.kept);
        // 77 survives in a kept key. In a rebuilt one the position is written as -1 and read back
        // as INT_MAX.
        EXPECT_EQ(store.devSettings.iXPos, c.kept ? 77 : INT_MAX);
        // Kept or rebuilt, the other subkeys exist with their defaults.
        EXPECT_EQ(ReadRawText(capture, L"strSnapPath"), L"C:\\");
        EXPECT_EQ(ReadRawText(encMux, L"DefRecMuxer"), L"AVI Mux");
    }
}

// The values exist, but their text is the missing marker, so the load replaces them with its own
// defaults. For the two last-signal values these differ from what preparation writes: -1 instead
// of 99 and 0.
TEST_F(SettingsStoreTest, StoredMissingMarkerLoadsTheLoadDefault) {
    Loaded();
    WriteRawText(general, L"iBrightness", L"-9999");
    WriteRawText(general, L"iLastVidRes", L"-9999");
    WriteRawText(general, L"iLastAudSmplRate", L"-9999");
    WriteRawText(capture, L"iSnapInterval", L"-9999");
    WriteRawText(mjpeg, L"iQuality", L"-9999");
    const DevSettings s = Loaded().devSettings;
    EXPECT_EQ(s.iBrightness, 35);
    EXPECT_EQ(s.iLastVidRes, -1);  // the load default, not the written 99
    EXPECT_EQ(s.iLastAudSmplRate, -1);
    EXPECT_EQ(s.iSnapInterval, 1);
    EXPECT_EQ(s.iQuality, 75);
}

// Saving does not shorten a text, but a load accepts at most 255 characters. The recording path
// has 3 + 253 = 256 and falls back to its default; the snapshot path has 3 + 252 = 255 and
// survives.
TEST_F(SettingsStoreTest, OverlongTextsAreSavedButLoadAsDefaults) {
    CDevSettingsStore store = Loaded();
    store.devSettings.strRecPath = L"D:\\" + std::wstring(253, L'r');  // 256 characters
    store.devSettings.strSnapPath = L"E:\\" + std::wstring(252, L's');  // 255 characters
    store.devSettings.DefVideoCodec = std::wstring(256, L'v');
    store.devSettings.DefRecMuxer = std::wstring(256, L'm');
    store.SaveAll();
    EXPECT_EQ(ReadRawText(capture, L"strRecPath")->size(), 256u);

    const DevSettings s = Loaded().devSettings;
    EXPECT_EQ(s.strRecPath, L"C:\\");
    EXPECT_EQ(s.strSnapPath, L"E:\\" + std::wstring(252, L's'));
    EXPECT_EQ(s.DefVideoCodec, kDefaultCodec);
    EXPECT_EQ(s.DefRecMuxer, L"AVI Mux");
}

// Preparation works subkey by subkey: a missing one is rebuilt with its defaults, while the values
// saved in the others stay as they are.
TEST_F(SettingsStoreTest, DeletedCaptureSubkeyComesBackAloneWithDefaults) {
    CDevSettingsStore store = Loaded();
    store.devSettings.iXPos = 120;
    store.devSettings.strRecPath = L"D:\\Rec";
    store.devSettings.iRecQuality = 3;
    store.devSettings.DefRecMuxer = L"MainConcept MPEG Multiplexer";
    store.SaveAll();
    // Deleted after the save, so the values 3 and D:\Rec are lost with the subkey and cannot
    // return from the registry.
    DeleteRawKey(capture);

    const DevSettings s = Loaded().devSettings;
    EXPECT_EQ(s.strRecPath, L"C:\\");
    EXPECT_EQ(s.iRecQuality, 16);
    EXPECT_EQ(ReadRawText(capture, L"iRecQuality"), L"16");
    EXPECT_EQ(s.iXPos, 120);
    EXPECT_EQ(s.DefRecMuxer, L"MainConcept MPEG Multiplexer");
}

// A lost value and a lost key both load as 75 but leave different traces. Saving 40 first shows
// that the 75 is a fallback and not simply the value still stored.
TEST_F(SettingsStoreTest, DeletedQualityValueLoadsAs75) {
    CDevSettingsStore store = Loaded();
    store.devSettings.iQuality = 40;
    store.SaveAll();
    EXPECT_EQ(Loaded().devSettings.iQuality, 40);

    DeleteRawValue(mjpeg, L"iQuality");
    EXPECT_EQ(Loaded().devSettings.iQuality, 75);
    EXPECT_FALSE(HasValue(mjpeg, L"iQuality"));  // a missing value is not rewritten at load

    DeleteRawKey(mjpeg);
    EXPECT_EQ(Loaded().devSettings.iQuality, 75);
    EXPECT_EQ(ReadRawText(mjpeg, L"iQuality"), L"75");  // a missing key is
}

TEST_F(SettingsStoreTest, CodecFamilyIsSavedButEveryLoadStartsAtZero) {
    CDevSettingsStore store = Loaded();
    store.devSettings.DefCodecType = 2;
    store.devSettings.DefRecFileExt = 3;
    store.SaveAll();
    EXPECT_EQ(ReadRawText(encMux, L"DefCodecType"), L"2");
    EXPECT_EQ(ReadRawText(encMux, L"DefRecFileExt"), L"3");

    // The next store is given values that match neither the saved ones nor 0. That separates three
    // outcomes: a reset gives 0, a read from the registry gives 2 or 3, and an untouched field
    // keeps what was set here.
    CDevSettingsStore next;
    next.iDevIndex = kTestDevIndex;
    next.devSettings.DefRecFileExt = 1;
    next.devSettings.DefCodecType = 3;  // whatever the record held, the load resets it
    next.Load();
    EXPECT_EQ(next.devSettings.DefCodecType, 0);
    EXPECT_EQ(next.devSettings.DefRecFileExt, 1);  // not read back
}

// The switch can be turned on only by writing the value into the registry by hand; a save by the
// program does not create it.
TEST_F(SettingsStoreTest, DebugIsReadButNeverSaved) {
    Loaded();
    WriteRawText(capture, L"debug", L"5");
    CDevSettingsStore store = Loaded();
    EXPECT_EQ(store.devSettings.debug, 5);
    // The store still holds 5 while its value is gone, so a save that wrote this field would bring
    // the value back.
    DeleteRawValue(capture, L"debug");
    store.SaveAll();
    EXPECT_FALSE(HasValue(capture, L"debug"));
    EXPECT_EQ(Loaded().devSettings.debug, 0);
}

// SaveAll does not create keys; that is left to the preparation done by Load. A missing subkey is
// passed over and does not stop the others from being saved, as the 9 in Capture shows.
TEST_F(SettingsStoreTest, SaveSkipsSubkeysThatNoLongerExist) {
    CDevSettingsStore store = Loaded();
    DeleteRawKey(general);
    DeleteRawKey(encMux);  // takes MJPEGParam with it
    store.devSettings.iRecQuality = 9;
    store.SaveAll();
    EXPECT_FALSE(HasKey(general));
    EXPECT_FALSE(HasKey(encMux));
    EXPECT_EQ(ReadRawText(capture, L"iRecQuality"), L"9");
}

TEST_F(SettingsStoreTest, DevicesKeepSeparateKeys) {
    CDevSettingsStore store = Loaded();
    store.devSettings.iYPos = 44;
    store.SaveAll();
    CDevSettingsStore other;
    other.iDevIndex = kTestDevIndex + 1;
    other.Load();
    // The second device has a fresh key, so its position is the written -1 read back as INT_MAX,
    // untouched by the 44 of the first.
    EXPECT_EQ(other.devSettings.iYPos, INT_MAX);
    EXPECT_EQ(Loaded().devSettings.iYPos, 44);
    // The fixture removes the key of kTestDevIndex alone. This one has to go here, or it would
    // remain and keep the shared parent keys from being deleted.
    DeleteRawKey(other.DevicePath());
}

} // namespace
