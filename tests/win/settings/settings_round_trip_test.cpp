// Every stored field of the settings record survives a save and a load, under its
// own value name in its own subkey, as decimal text.
#include "settings/dev_settings_store.h"
#include "test_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exactly one of the two member pointers is set in a row; the test tells number rows from text
// rows by whether number is null.
struct FieldRow {
    const wchar_t* subkey;
    const wchar_t* name;
    int DevSettings::*number;        // null for text rows
    std::wstring DevSettings::*text;  // null for number rows
};

// The member name supplies both the registry value name and the member pointer, so the two cannot
// drift apart within a row. Renaming a member therefore also changes the value name expected in
// the registry.
#define NUM(sub, field) {sub, L## #field, &DevSettings::field, nullptr}
#define TXT(sub, field) {sub, L## #field, nullptr, &DevSettings::field}

// The order matters only for the numbers handed out below. DefCodecType, DefRecFileExt and debug
// have no row because they do not make the whole trip: the first two are saved but not restored by
// a load, and debug is read but not saved.
const FieldRow kRows[] = {
    NUM(L"General", iXPos),
    NUM(L"General", iYPos),
    NUM(L"General", iXSize),
    NUM(L"General", iYSize),
    NUM(L"General", iWndMode),
    NUM(L"General", iLastAudSmplRate),
    NUM(L"General", iLastVidRes),
    NUM(L"General", iAudPvwRndrType),
    NUM(L"General", iAudRecRndrType),
    NUM(L"General", iAudPlyRndrType),
    NUM(L"General", iVidRndrType),
    NUM(L"General", iVidPvwRndrType),
    NUM(L"General", iVidRecRndrType),
    NUM(L"General", iVidPlyRndrType),
    NUM(L"General", iAudOutputBit),
    NUM(L"General", iBrightness),
    NUM(L"General", iContrast),
    NUM(L"General", iRGain),
    NUM(L"General", iGGain),
    NUM(L"General", iBGain),
    NUM(L"General", iROffset),
    NUM(L"General", iGOffset),
    NUM(L"General", iBOffset),
    NUM(L"General", iAudioSrc),
    NUM(L"General", bAutoGain),
    NUM(L"General", bAutoOffset),
    NUM(L"General", bAlwaysOnTop),
    NUM(L"General", bMaintainAspRt),
    NUM(L"General", bUseAVIDecomp),
    NUM(L"General", bDeinterlacePvw),
    NUM(L"General", bSaveGraph),
    TXT(L"Capture", strRecPath),
    TXT(L"Capture", strSnapPath),
    NUM(L"Capture", iRecQuality),
    NUM(L"Capture", iSnapInterval),
    NUM(L"Capture", AviMuxIntvlMode),
    NUM(L"Capture", AviMuxIntvlParamDur),
    NUM(L"Capture", AviMuxIntvlParamPreroll),
    NUM(L"Capture", iExtCtrlType),
    NUM(L"Capture", bAutoRecOnVSync),
    NUM(L"Capture", bAutoSnapOnInterval),
    NUM(L"Capture", bEnableExtCtrl),
    TXT(L"EncMux", DefAudioCodec),
    TXT(L"EncMux", DefVideoCodec),
    TXT(L"EncMux", DefRecMuxer),
    NUM(L"EncMux\\MJPEGParam", iQuality),
};

#undef NUM
#undef TXT

TEST(SettingsRoundTrip, EveryStoredFieldComesBack) {
    RemoveTestDeviceKey();
    CDevSettingsStore store;
    store.iDevIndex = kTestDevIndex;
    // Loading first creates the subkeys. SaveAll skips subkeys that do not exist, so without this
    // step nothing would be stored.
    store.Load();

    // Distinct values, so a field saved under another's name shows.
    int n = 1000;
    // Number rows get 1000, 1001 and so on; text rows do not advance the counter. The values are
    // positive because a negative one would come back as INT_MAX. The two non-ASCII characters in
    // the texts would expose a conversion to a narrow character set.
    for (const FieldRow& r : kRows) {
        if (r.number)
            store.devSettings.*r.number = n++;
        else
            store.devSettings.*r.text = L"X:\\" + std::wstring(r.name) + L" \x00e9\x65e5";
    }
    store.SaveAll();

    // A second store starts from its own defaults, so a match below can come only from the
    // registry.
    CDevSettingsStore next;
    next.iDevIndex = kTestDevIndex;
    next.Load();
    // The count restarts and must advance on the same rows as above, or each later expectation
    // would be off by one.
    n = 1000;
    for (const FieldRow& r : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.subkey) + L"\\" + r.name));
        const std::wstring path = TestDevicePath(r.subkey);
        if (r.number) {
            // The raw text is checked as well as the loaded field. If saving and loading both used
            // the same wrong value name, the loaded field alone would still match.
            EXPECT_EQ(ReadRawText(path, r.name), std::to_wstring(n));
            EXPECT_EQ(next.devSettings.*r.number, n);
            ++n;
        } else {
            const std::wstring expected = L"X:\\" + std::wstring(r.name) + L" \x00e9\x65e5";
            EXPECT_EQ(ReadRawText(path, r.name), expected);
            EXPECT_EQ(next.devSettings.*r.text, expected);
        }
    }
    RemoveTestDeviceKey();
}

} // namespace
