// The per-device settings record and the encoder profile entries it carries.
#pragma once

#include <string>

// One MPEG-2 encoder profile; bitrates in kbit/s in the tables, bit/s after lookup.
struct Mpeg2EncProfile {
    int iPresetIdx;
    int iMCPresetIdx;
    int iBRMode;  // non-zero: constant bitrate
    int iMinBitrate;
    int iAvgBitrate;
    int iMaxBitrate;
    int iPictType;
    int iMotionSearchQlty;
    int iMotionSearchRange;
    int iHalfPelSearch;
};

// One AVC encoder profile; bitrate in kbit/s in the tables, bit/s after lookup.
struct AvcEncProfile {
    int iMCPresetIdx;
    int iProfile;
    int iBitrate;
    int iInterlaceMode;
    int iPerformanceLevel;
};

inline constexpr int kMpeg2ProfileCount = 25;
inline constexpr int kAvcProfileCount = 18;
inline constexpr int kFormatClassCount = 5;

// Fields keep their registry value names. Numbers start at their load defaults so
// that a record that was never loaded holds nothing undefined; the text fields start
// empty and the profile tables are filled by the settings store.
struct DevSettings {
    // General
    int iXPos = -1;
    int iYPos = -1;
    int iXSize = -1;
    int iYSize = -1;
    int iWndMode = 0;
    int iLastAudSmplRate = -1;
    int iLastVidRes = -1;
    int iAudPvwRndrType = 2;
    int iAudRecRndrType = 2;
    int iAudPlyRndrType = 2;
    int iVidRndrType = 4;
    int iVidPvwRndrType = 4;
    int iVidRecRndrType = 4;
    int iVidPlyRndrType = 4;
    int iAudOutputBit = 1;
    int iBrightness = 35;
    int iContrast = 12;
    int iRGain = 97;
    int iGGain = 100;
    int iBGain = 96;
    int iROffset = 256;
    int iGOffset = 32;
    int iBOffset = 256;
    int iAudioSrc = 2;
    int bAutoGain = 0;
    int bAutoOffset = 0;
    int bAlwaysOnTop = 0;
    int bMaintainAspRt = 1;
    int bUseAVIDecomp = 0;
    int bDeinterlacePvw = 0;
    int bSaveGraph = 1;

    // Capture
    std::wstring strRecPath;
    std::wstring strSnapPath;
    int iRecQuality = 16;
    int iSnapInterval = 1;
    int debug = 0;
    int AviMuxIntvlMode = 1;
    int AviMuxIntvlParamDur = 100;
    int AviMuxIntvlParamPreroll = 0;
    int iExtCtrlType = 0;
    int bAutoRecOnVSync = 0;
    int bAutoSnapOnInterval = 0;
    int bEnableExtCtrl = 0;

    // EncMux
    std::wstring DefAudioCodec;
    std::wstring DefVideoCodec;
    std::wstring DefRecMuxer;
    int DefRecFileExt = 0;
    int DefCodecType = 0;
    // Per format class 2, 5, 9, 12, 19 (element 0 .. 4); kept in memory only.
    int iMpeg2VidSel[kFormatClassCount] = {};
    int iMpeg2AudSel[kFormatClassCount] = {};
    int iAvcVidSel[kFormatClassCount] = {};
    int iAvcAudSel[kFormatClassCount] = {};
    int bPvwDuringRec = 0;

    // Encoder profile tables, in memory only.
    Mpeg2EncProfile Mpeg2Profiles[kMpeg2ProfileCount] = {};
    AvcEncProfile AvcProfiles[kAvcProfileCount] = {};

    // EncMux\MJPEGParam
    int iQuality = 75;
};
