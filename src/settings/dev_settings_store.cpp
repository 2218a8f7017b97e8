/*
 * Moves one device's settings between the registry and devSettings. Load runs Prepare first, so
 * that the part loaders normally find their subkeys, and then fills the record part by part;
 * SaveAll writes the parts back in the same order. General and Capture are walked here through
 * field tables, while the EncMux parts go through free functions that take the helper, a path and
 * the record. iDevIndex feeds every path, so a change between Load and SaveAll sends the values to
 * another device's key.
 */
#include "dev_settings_store.h"

#include "enc_mux_settings.h"
#include "settings_io.h"

#include <cstdio>

CDevSettingsStore::CDevSettingsStore() { ResetProfileTables(devSettings); }

std::wstring CDevSettingsStore::DevicePath() const {
    // The fixed text takes 25 characters and an int at most 11, so 64 leaves room for the
    // terminator.
    wchar_t path[64];
    swprintf(path, 64, L"SOFTWARE\\Larkspur\\MRL\\Dev%d", iDevIndex);
    return path;
}

std::wstring CDevSettingsStore::SubkeyPath(const wchar_t* pszSubkey) const {
    return DevicePath() + L"\\" + pszSubkey;
}

int CDevSettingsStore::Load() {
    Prepare();
    LoadGeneral();
    LoadCapture();
    LoadEncMux(regHelper, SubkeyPath(kEncMuxKey), devSettings);
    LoadMjpegParam(regHelper, SubkeyPath(kMjpegParamKey), devSettings);
    return 1;
}

int CDevSettingsStore::SaveAll() {
    SaveGeneral();
    SaveCapture();
    SaveEncMux(regHelper, SubkeyPath(kEncMuxKey), devSettings);
    SaveMjpegParam(regHelper, SubkeyPath(kMjpegParamKey), devSettings);
    return 1;
}

void CDevSettingsStore::Prepare() {
    const std::wstring device = DevicePath();
    CRegKeyHandle key;
    if (regHelper.OpenKey(device, key) == ERROR_SUCCESS) {
        const int iVersion = regHelper.ReadNumber(key.Get(), L"iRegDBVer");
        // A deleted registry key is not removed until its last handle closes, so this one goes
        // before the tree does.
        key.Close();
        // A key of an older layout (or of none) is rebuilt from defaults.
        if (iVersion == kRegMissing || iVersion < kRegDBVersion) regHelper.DeleteKeyTree(device);
    }
    if (regHelper.CreateKey(device, key) == ERROR_SUCCESS)
        regHelper.WriteNumber(key.Get(), L"iRegDBVer", kRegDBVersion);
    key.Close();

    struct Part {
        const wchar_t* pszSubkey;
        void (*pfnWriteDefaults)(const CRegHelper&, HKEY);
    };
    // MJPEGParam has no row because LoadMjpegParam creates it. That call would also create a
    // missing EncMux, without its defaults, so EncMux has to be prepared before it.
    static constexpr Part kParts[] = {
        {kGeneralKey,
         [](const CRegHelper& reg, HKEY h) { WriteFieldDefaults(reg, h, {}, kGeneralFields); }},
        {kCaptureKey,
         [](const CRegHelper& reg, HKEY h) {
             WriteFieldDefaults(reg, h, kCaptureTexts, kCaptureFields);
         }},
        {kEncMuxKey, WriteEncMuxDefaults},
    };
    for (const Part& part : kParts) {
        const std::wstring path = SubkeyPath(part.pszSubkey);
        CRegKeyHandle sub;
        // An existing subkey is left as it is; a loaded field whose value is missing gets its load
        // default when read.
        if (regHelper.OpenKey(path, sub) == ERROR_SUCCESS) continue;
        if (regHelper.CreateKey(path, sub) == ERROR_SUCCESS)
            part.pfnWriteDefaults(regHelper, sub.Get());
    }
}

void CDevSettingsStore::LoadGeneral() {
    CRegKeyHandle key;
    if (regHelper.OpenKey(SubkeyPath(kGeneralKey), key) != ERROR_SUCCESS) {
        ApplyLoadDefaults(devSettings, {}, kGeneralFields);
        // Has to follow ApplyLoadDefaults, which sets this field to 0.
        devSettings.bDeinterlacePvw = 1;
        return;
    }
    LoadFields(regHelper, key.Get(), devSettings, {}, kGeneralFields);
}

void CDevSettingsStore::LoadCapture() {
    CRegKeyHandle key;
    if (regHelper.OpenKey(SubkeyPath(kCaptureKey), key) != ERROR_SUCCESS) return;
    LoadFields(regHelper, key.Get(), devSettings, kCaptureTexts, kCaptureFields);
}

void CDevSettingsStore::SaveGeneral() {
    CRegKeyHandle key;
    if (regHelper.OpenKey(SubkeyPath(kGeneralKey), key) == ERROR_SUCCESS)
        SaveFields(regHelper, key.Get(), devSettings, {}, kGeneralFields);
}

// The debug row is marked as loaded only, so SaveFields passes over it here.
void CDevSettingsStore::SaveCapture() {
    CRegKeyHandle key;
    if (regHelper.OpenKey(SubkeyPath(kCaptureKey), key) == ERROR_SUCCESS)
        SaveFields(regHelper, key.Get(), devSettings, kCaptureTexts, kCaptureFields);
}

// The bitrates stay in kbit/s as in the table; LookupMpeg2Profile is the call that scales them.
Mpeg2EncProfile CDevSettingsStore::GetMpeg2Profile(int iEntry) const {
    if (iEntry < 0 || iEntry >= kMpeg2ProfileCount) return {};
    return devSettings.Mpeg2Profiles[iEntry];
}

AvcEncProfile CDevSettingsStore::GetAvcProfile(int iEntry) const {
    if (iEntry < 0 || iEntry >= kAvcProfileCount) return {};
    return devSettings.AvcProfiles[iEntry];
}
