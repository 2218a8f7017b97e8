/*
 * Composes the file name of a graph dump from words for the graph kind, input format, audio and
 * video renderer. Each word function maps out-of-range input to a fallback, so MakeGraphDumpName
 * returns a name for whatever numbers it is given.
 */
#include "src/engine/graph_dump_name.h"

#include <array>

namespace kestrel {
namespace {

// Same order as the rows of the input format table, so the two must change together. The fraction
// of the rate is dropped: "480i59.94" there is "480i59" here.
constexpr std::array<const wchar_t*, 19> kFormatTags = {
    L"480i59",  L"480i60",  L"576i50",  L"480p59",  L"480p60",  L"576p50",  L"720p50",
    L"720p59",  L"720p60",  L"1080i50", L"1080i59", L"1080i60", L"1080p23", L"1080p24",
    L"1080p29", L"1080p30", L"1080p50", L"1080p59", L"1080p60"};

} // namespace

const wchar_t* DumpKindWord(int iGraphKind, bool bSuccess) {
    switch (iGraphKind) {
    case kGraphRecord: return bSuccess ? L"Rec" : L"Rec_FAILED";
    case kGraphPlayback: return bSuccess ? L"Play" : L"Play_FAILED";
    case kGraphPreview: return bSuccess ? L"Pvw" : L"Pvw_FAILED";
    default: return bSuccess ? L"Misc" : L"Misc_FAILED";
    }
}

const wchar_t* DumpFormatTag(int iFormatIndex) {
    if (iFormatIndex < 1 || iFormatIndex > 19) return L"Unk";
    return kFormatTags[static_cast<size_t>(iFormatIndex - 1)];
}

// An unknown kind gives an empty word but the separators remain, as in "Pvw_576i50__EVR.grf".
const wchar_t* DumpAudioWord(int iAudioKind) {
    switch (iAudioKind) {
    case 0: return L"No";
    case 1: return L"Wave";
    case 2: return L"DS";
    default: return L"";
    }
}

const wchar_t* DumpVideoWord(int iVideoKind) {
    switch (iVideoKind) {
    case 0: return L"No";
    case 1: return L"OV";
    case 2: return L"V7";
    case 3: return L"V9";
    case 4: return L"EVR";
    default: return L"";
    }
}

// Format 14, audio 2, video 4, a failed record graph and the AVI Decompressor in use give
// "Rec_FAILED_1080p24_DS_EVR_UseAVIDec.grf".
std::wstring MakeGraphDumpName(int iFormatIndex, int iAudioKind, int iVideoKind, int iGraphKind,
                               bool bSuccess, bool bUseAviDec) {
    std::wstring name = DumpKindWord(iGraphKind, bSuccess);
    name += L'_';
    name += DumpFormatTag(iFormatIndex);
    name += L'_';
    name += DumpAudioWord(iAudioKind);
    name += L'_';
    name += DumpVideoWord(iVideoKind);
    name += bUseAviDec ? L"_UseAVIDec.grf" : L".grf";
    return name;
}

} // namespace kestrel
