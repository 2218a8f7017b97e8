/*
 * Loads and saves the recording-format settings and turns a format class plus a selection into an
 * encoder profile. The registry functions open their key by path and leave the value handling to
 * the shared table walks. The lookups read the tables that ResetProfileTables fills, so the reset
 * has to come first.
 */
#include "enc_mux_settings.h"

#include "profile_tables.h"
#include "settings_io.h"

#include <algorithm>

void ResetProfileTables(DevSettings& s) {
    std::copy(std::begin(kMpeg2ProfileStart), std::end(kMpeg2ProfileStart), s.Mpeg2Profiles);
    std::copy(std::begin(kAvcProfileStart), std::end(kAvcProfileStart), s.AvcProfiles);
}

void WriteEncMuxDefaults(const CRegHelper& reg, HKEY hEncMux) {
    WriteFieldDefaults(reg, hEncMux, kEncMuxTexts, kEncMuxFields);
}

void LoadEncMux(const CRegHelper& reg, const std::wstring& path, DevSettings& s) {
    CRegKeyHandle key;
    if (reg.OpenKey(path, key) != ERROR_SUCCESS) return;
    // No number table is passed, since neither EncMux number is marked kFieldLoaded; DefRecFileExt
    // keeps what the record holds.
    LoadFields(reg, key.Get(), s, kEncMuxTexts, {});
    s.DefCodecType = 0;
}

void LoadMjpegParam(const CRegHelper& reg, const std::wstring& path, DevSettings& s) {
    CRegKeyHandle key;
    if (reg.OpenKey(path, key) == ERROR_SUCCESS) {
        LoadFields(reg, key.Get(), s, {}, kMjpegFields);
        return;
    }
    if (reg.CreateKey(path, key) == ERROR_SUCCESS)
        WriteFieldDefaults(reg, key.Get(), {}, kMjpegFields);
    // Reached whether or not the key could be created, so iQuality becomes 75 in both cases.
    ApplyLoadDefaults(s, {}, kMjpegFields);
}

void SaveEncMux(const CRegHelper& reg, const std::wstring& path, const DevSettings& s) {
    CRegKeyHandle key;
    if (reg.OpenKey(path, key) == ERROR_SUCCESS)
        SaveFields(reg, key.Get(), s, kEncMuxTexts, kEncMuxFields);
}

void SaveMjpegParam(const CRegHelper& reg, const std::wstring& path, const DevSettings& s) {
    CRegKeyHandle key;
    if (reg.OpenKey(path, key) == ERROR_SUCCESS) SaveFields(reg, key.Get(), s, {}, kMjpegFields);
}

namespace {

// Null means an unlisted class; otherwise the pointer refers to a constant table and stays valid.
const ProfileClassRange* FindClass(int iClassKey) {
    for (const ProfileClassRange& r : kProfileClassRanges)
        if (r.iClassKey == iClassKey) return &r;
    return nullptr;
}

} // namespace

bool LookupMpeg2Profile(const DevSettings& s, int iClassKey, int iSel, Mpeg2EncProfile* pOut) {
    if (!pOut) return false;
    const ProfileClassRange* r = FindClass(iClassKey);
    // Class 12 with iSel 2 gives 13 + 2 = entry 15. The check below bounds the sum by the whole
    // table, not by the class.
    const int iEntry = (r ? r->iMpeg2First : 0) + iSel;
    if (iEntry < 0 || iEntry >= kMpeg2ProfileCount) return false;
    *pOut = s.Mpeg2Profiles[iEntry];
    // Scales the caller's copy, so repeated lookups start from kbit/s again: 15000 becomes
    // 15000000.
    pOut->iMinBitrate *= 1000;
    pOut->iAvgBitrate *= 1000;
    pOut->iMaxBitrate *= 1000;
    return true;
}

bool LookupAvcProfile(const DevSettings& s, int iClassKey, int iSel, AvcEncProfile* pOut) {
    if (!pOut) return false;
    const ProfileClassRange* r = FindClass(iClassKey);
    // Class 19 with iSel 3 gives 14 + 3 = 17, the last entry, whose 24000 kbit/s is returned as
    // 24000000.
    const int iEntry = (r ? r->iAvcFirst : 0) + iSel;
    if (iEntry < 0 || iEntry >= kAvcProfileCount) return false;
    *pOut = s.AvcProfiles[iEntry];
    pOut->iBitrate *= 1000;
    return true;
}
