/*
 * Builds the texts that the encoder page puts in its combo boxes. Bitrates come from one range of
 * the profile tables per format class, the audio and tuning choices are fixed, and filter names
 * are catalogue keys minus a few exclusions. No state is kept between calls. The order of the
 * items is part of the contract, because the page stores selection indexes and computes values
 * from them.
 */
#include "src/prefs/enc_mux_lists.h"

#include <windows.h>

#include <cwchar>
#include <initializer_list>

namespace kestrel {

namespace {
// The format must hold exactly one int conversion, and the result must fit 64 characters with the
// terminator.
std::wstring Format(const wchar_t* fmt, int a) {
    wchar_t buf[64];
    swprintf(buf, 64, fmt, a);
    return buf;
}

// An empty list matches nothing, which is how CatalogueNames keeps every entry.
bool IsOneOf(const std::wstring& name, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names)
        if (lstrcmpiW(name.c_str(), n) == 0) return true;
    return false;
}

std::vector<std::wstring> NamesExcept(const FilterCatalogue& catalogue, std::initializer_list<const wchar_t*> names) {
    std::vector<std::wstring> out;
    for (const auto& entry : catalogue)
        if (!IsOneOf(entry.first, names)) out.push_back(entry.first);
    return out;
}
} // namespace

std::vector<std::wstring> Mpeg2VideoItems(const DevSettings& s, int iSlot) {
    std::vector<std::wstring> out;
    const FormatClassRange& c = kPageClasses[iSlot];
    // Both ends are inclusive: slot 2 covers entries 8 to 12 and gives five items. iSlot must be 0
    // to 3.
    for (int i = c.iMpeg2First; i <= c.iMpeg2Last; ++i) {
        const Mpeg2EncProfile& p = s.Mpeg2Profiles[i];
        wchar_t buf[64];
        // Widened to 64 bits so that the product cannot overflow; the division truncates, so 25000
        // shows as 25 and 8500 as 8.
        swprintf(buf, 64, L"%d Mbps %ls", static_cast<int>(static_cast<long long>(p.iAvgBitrate) * 1000 / 1000000),
                 p.iBRMode != 0 ? L"CBR" : L"VBR");
        out.emplace_back(buf);
    }
    return out;
}

std::vector<std::wstring> AvcVideoItems(const DevSettings& s, int iSlot) {
    std::vector<std::wstring> out;
    const FormatClassRange& c = kPageClasses[iSlot];
    for (int i = c.iAvcFirst; i <= c.iAvcLast; ++i)
        out.push_back(Format(L"%d Mbps", static_cast<int>(static_cast<long long>(s.AvcProfiles[i].iBitrate) * 1000 / 1000000)));
    return out;
}

std::vector<std::wstring> Mpeg2AudioItems() {
    // LPCM takes index 0, so the bitrates follow at 1 to 4.
    std::vector<std::wstring> out{L"LPCM"};
    for (int kbps : {128, 192, 256, 384}) out.push_back(Format(L"MPEG1 Layer2 %d kbps", kbps));
    return out;
}

std::vector<std::wstring> AacItems() {
    std::vector<std::wstring> out;
    for (int kbps : {96, 128, 192, 256}) out.push_back(Format(L"AAC %d kbps", kbps));
    return out;
}

std::vector<std::wstring> MotionItems() {
    std::vector<std::wstring> out;
    // An item's index is its value minus 1.
    for (int v = 1; v <= 6; ++v) out.push_back(Format(L"%d", v));
    return out;
}

std::vector<std::wstring> PerformanceItems(const std::wstring& strRecommended) {
    std::vector<std::wstring> out;
    // An item's index is its value minus 5, so the recommended 9 sits at index 4.
    for (int v = 5; v <= 15; ++v) {
        if (v == 9) {
            wchar_t buf[128];
            swprintf(buf, 128, L"%d (%ls)", v, strRecommended.c_str());
            out.emplace_back(buf);
        } else {
            out.push_back(Format(L"%d", v));
        }
    }
    return out;
}

std::vector<std::wstring> FileTypeItems() {
    // The order matches the stored file type numbers 0 to 3.
    return {L"AVI (*.avi)", L"MPEG (*.mpg)", L"WMV (*.wmv)", L"ASF (*.asf)"};
}

std::vector<std::wstring> CatalogueNames(const FilterCatalogue& catalogue) { return NamesExcept(catalogue, {}); }

std::vector<std::wstring> VideoEncoderNames(const FilterCatalogue& catalogue) {
    return NamesExcept(catalogue, {L"MainConcept MJPG Video Encoder"});
}

std::vector<std::wstring> MultiplexerNames(const FilterCatalogue& catalogue) {
    return NamesExcept(catalogue, {L"MainConcept Layer II Audio Encoder", L"MainConcept MPEG-2 Video Encoder",
                                   L"MainConcept MJPG Video Encoder", L"MainConcept MPEG Multiplexer"});
}

} // namespace kestrel
