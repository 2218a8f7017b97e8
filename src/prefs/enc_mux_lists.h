// The item texts of the encoder page's lists: bitrate choices from the profile
// tables, the fixed audio and tuning choices, and the encoder and multiplexer
// names from the engine's catalogues with the ones the page must not offer.
#pragma once

#include <string>
#include <vector>

#include "settings/dev_settings.h"
#include "src/engine/ds_filter.h"

namespace kestrel {

// The four format classes with controls: 480i, 480p, 720p, 1080i (slots 0..3).
struct FormatClassRange {
    int iClassKey;     // input format index 2, 5, 9, 12
    int iMpeg2First;   // first MPEG-2 entry of the class
    int iMpeg2Last;
    int iAvcFirst;
    int iAvcLast;
};
inline constexpr FormatClassRange kPageClasses[4] = {
    {2, 0, 3, 0, 2},
    {5, 4, 7, 3, 5},
    {9, 8, 12, 6, 9},
    {12, 13, 18, 10, 13},
};

std::vector<std::wstring> Mpeg2VideoItems(const DevSettings& s, int iSlot);
std::vector<std::wstring> AvcVideoItems(const DevSettings& s, int iSlot);
std::vector<std::wstring> Mpeg2AudioItems();
std::vector<std::wstring> AacItems();
std::vector<std::wstring> MotionItems();
// "5" ... "15", with 9 as "9 (<strRecommended>)".
std::vector<std::wstring> PerformanceItems(const std::wstring& strRecommended);
std::vector<std::wstring> FileTypeItems();

// Catalogue names in the catalogue's order without the excluded ones (ignoring case).
std::vector<std::wstring> VideoEncoderNames(const FilterCatalogue& catalogue);
std::vector<std::wstring> MultiplexerNames(const FilterCatalogue& catalogue);
std::vector<std::wstring> CatalogueNames(const FilterCatalogue& catalogue);

} // namespace kestrel
