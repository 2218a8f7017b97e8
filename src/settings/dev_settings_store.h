// The settings of one capture device and their registry home,
// HKEY_CURRENT_USER\SOFTWARE\Larkspur\MRL\Dev<index>.
#pragma once

#include "dev_settings.h"
#include "reg_helper.h"

#include <string>

// Layout version written under the device key; older keys are wiped and rebuilt.
inline constexpr int kRegDBVersion = 4;

class CDevSettingsStore {
public:
    // Text fields empty, index 0, profile tables at their start contents.
    CDevSettingsStore();

    // Called once, after iDevIndex was set: brings the device key to the current
    // layout, then loads General, Capture, EncMux and MJPEGParam. Returns 1.
    int Load();
    // Called once at shutdown: writes every part whose key still opens. Returns 1.
    int SaveAll();

    // Copies of one table entry; an index outside the table gives a zeroed entry.
    Mpeg2EncProfile GetMpeg2Profile(int iEntry) const;
    AvcEncProfile GetAvcProfile(int iEntry) const;

    void SetLastAudSmplRate(int iRate) { devSettings.iLastAudSmplRate = iRate; }
    void SetLastVidRes(int iRes) { devSettings.iLastVidRes = iRes; }

    // SOFTWARE\Larkspur\MRL\Dev<iDevIndex>, and one of its subkeys.
    std::wstring DevicePath() const;
    std::wstring SubkeyPath(const wchar_t* pszSubkey) const;

    DevSettings devSettings;
    CRegHelper regHelper;
    int iDevIndex = 0;

private:
    void Prepare();
    void LoadGeneral();
    void LoadCapture();
    void SaveGeneral();
    void SaveCapture();
};

// Subkey names below the device key.
inline constexpr wchar_t kGeneralKey[] = L"General";
inline constexpr wchar_t kCaptureKey[] = L"Capture";
inline constexpr wchar_t kEncMuxKey[] = L"EncMux";
inline constexpr wchar_t kMjpegParamKey[] = L"EncMux\\MJPEGParam";
