// File names of graph dumps: "<kind>_<format>_<audio>_<video>.grf", with
// "_UseAVIDec" before the extension while the AVI Decompressor is in use.
#pragma once

#include <string>

namespace kestrel {

enum GraphKind : int { kGraphMisc = 3, kGraphPreview = 4, kGraphRecord = 5, kGraphPlayback = 6 };

const wchar_t* DumpKindWord(int iGraphKind, bool bSuccess);
const wchar_t* DumpFormatTag(int iFormatIndex);   // "Unk" outside 1..19
const wchar_t* DumpAudioWord(int iAudioKind);     // "No" "Wave" "DS", else ""
const wchar_t* DumpVideoWord(int iVideoKind);     // "No" "OV" "V7" "V9" "EVR", else ""
std::wstring MakeGraphDumpName(int iFormatIndex, int iAudioKind, int iVideoKind, int iGraphKind,
                               bool bSuccess, bool bUseAviDec);

} // namespace kestrel
