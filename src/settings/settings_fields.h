// Registry value tables of the settings record: one row per stored value, in
// declaration order, with what preparation writes and what a failed read loads.
#pragma once

#include "dev_settings.h"

#include <string>

enum SettingsFieldUse : unsigned {
    kFieldDefaulted = 1u,  // written when preparation creates the subkey
    kFieldLoaded = 2u,
    kFieldSaved = 4u,
    kFieldAll = kFieldDefaulted | kFieldLoaded | kFieldSaved,
};

struct NumberField {
    const wchar_t* pszName;
    int DevSettings::*pMember;
    int iLoadDefault;   // used when the read gives the missing marker
    int iWriteDefault;  // written by preparation
    unsigned uUse;
};

struct TextField {
    const wchar_t* pszName;
    std::wstring DevSettings::*pMember;
    const wchar_t* pszDefault;  // written by preparation and used when the read fails
};

// The codec name of a fresh device key: the Shift-JIS bytes of the Japanese word
// for "uncompressed" widened through code page 1252. No encoder has this name, so a
// fresh key records raw streams.
inline constexpr wchar_t kDefaultCodecName[] = {0x201D, 0x00F1, 0x02C6, 0x00B3, 0x008F, 0x006B, 0};

inline constexpr wchar_t kDefaultFolder[] = L"C:\\";

inline constexpr NumberField kGeneralFields[] = {
    {L"iXPos", &DevSettings::iXPos, -1, -1, kFieldAll},
    {L"iYPos", &DevSettings::iYPos, -1, -1, kFieldAll},
    {L"iXSize", &DevSettings::iXSize, -1, -1, kFieldAll},
    {L"iYSize", &DevSettings::iYSize, -1, -1, kFieldAll},
    {L"iWndMode", &DevSettings::iWndMode, 0, 0, kFieldAll},
    {L"iLastAudSmplRate", &DevSettings::iLastAudSmplRate, -1, 0, kFieldAll},
    {L"iLastVidRes", &DevSettings::iLastVidRes, -1, 99, kFieldAll},
    {L"iAudPvwRndrType", &DevSettings::iAudPvwRndrType, 2, 2, kFieldAll},
    {L"iAudRecRndrType", &DevSettings::iAudRecRndrType, 2, 2, kFieldAll},
    {L"iAudPlyRndrType", &DevSettings::iAudPlyRndrType, 2, 2, kFieldAll},
    {L"iVidRndrType", &DevSettings::iVidRndrType, 4, 4, kFieldAll},
    {L"iVidPvwRndrType", &DevSettings::iVidPvwRndrType, 4, 4, kFieldAll},
    {L"iVidRecRndrType", &DevSettings::iVidRecRndrType, 4, 4, kFieldAll},
    {L"iVidPlyRndrType", &DevSettings::iVidPlyRndrType, 4, 4, kFieldAll},
    {L"iAudOutputBit", &DevSettings::iAudOutputBit, 1, 1, kFieldAll},
    {L"iBrightness", &DevSettings::iBrightness, 35, 35, kFieldAll},
    {L"iContrast", &DevSettings::iContrast, 12, 12, kFieldAll},
    {L"iRGain", &DevSettings::iRGain, 97, 97, kFieldAll},
    {L"iGGain", &DevSettings::iGGain, 100, 100, kFieldAll},
    {L"iBGain", &DevSettings::iBGain, 96, 96, kFieldAll},
    {L"iROffset", &DevSettings::iROffset, 256, 256, kFieldAll},
    {L"iGOffset", &DevSettings::iGOffset, 32, 32, kFieldAll},
    {L"iBOffset", &DevSettings::iBOffset, 256, 256, kFieldAll},
    {L"iAudioSrc", &DevSettings::iAudioSrc, 2, 2, kFieldAll},
    {L"bAutoGain", &DevSettings::bAutoGain, 0, 0, kFieldAll},
    {L"bAutoOffset", &DevSettings::bAutoOffset, 0, 0, kFieldAll},
    {L"bAlwaysOnTop", &DevSettings::bAlwaysOnTop, 0, 0, kFieldAll},
    {L"bMaintainAspRt", &DevSettings::bMaintainAspRt, 1, 1, kFieldLoaded | kFieldSaved},
    {L"bUseAVIDecomp", &DevSettings::bUseAVIDecomp, 0, 0, kFieldAll},
    {L"bDeinterlacePvw", &DevSettings::bDeinterlacePvw, 0, 0, kFieldLoaded | kFieldSaved},
    {L"bSaveGraph", &DevSettings::bSaveGraph, 1, 1, kFieldAll},
};

inline constexpr TextField kCaptureTexts[] = {
    {L"strRecPath", &DevSettings::strRecPath, kDefaultFolder},
    {L"strSnapPath", &DevSettings::strSnapPath, kDefaultFolder},
};

inline constexpr NumberField kCaptureFields[] = {
    {L"debug", &DevSettings::debug, 0, 0, kFieldLoaded},
    {L"bAutoRecOnVSync", &DevSettings::bAutoRecOnVSync, 0, 0, kFieldAll},
    {L"bAutoSnapOnInterval", &DevSettings::bAutoSnapOnInterval, 0, 0, kFieldAll},
    {L"iRecQuality", &DevSettings::iRecQuality, 16, 16, kFieldAll},
    {L"iSnapInterval", &DevSettings::iSnapInterval, 1, 1, kFieldAll},
    {L"AviMuxIntvlMode", &DevSettings::AviMuxIntvlMode, 1, 1, kFieldAll},
    {L"AviMuxIntvlParamDur", &DevSettings::AviMuxIntvlParamDur, 100, 100, kFieldAll},
    {L"AviMuxIntvlParamPreroll", &DevSettings::AviMuxIntvlParamPreroll, 0, 0, kFieldAll},
    {L"bEnableExtCtrl", &DevSettings::bEnableExtCtrl, 0, 0, kFieldAll},
    {L"iExtCtrlType", &DevSettings::iExtCtrlType, 0, 0, kFieldAll},
};

inline constexpr TextField kEncMuxTexts[] = {
    {L"DefAudioCodec", &DevSettings::DefAudioCodec, kDefaultCodecName},
    {L"DefVideoCodec", &DevSettings::DefVideoCodec, kDefaultCodecName},
    {L"DefRecMuxer", &DevSettings::DefRecMuxer, L"AVI Mux"},
};

// The file type is saved but never read back; the codec family is saved but every
// load starts it at 0.
inline constexpr NumberField kEncMuxFields[] = {
    {L"DefRecFileExt", &DevSettings::DefRecFileExt, 0, 0, kFieldDefaulted | kFieldSaved},
    {L"DefCodecType", &DevSettings::DefCodecType, 0, 0, kFieldSaved},
};

inline constexpr NumberField kMjpegFields[] = {
    {L"iQuality", &DevSettings::iQuality, 75, 75, kFieldAll},
};
