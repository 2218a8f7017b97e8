/*
 * Interprets pin patterns in two independent ways: CategoryWordOf recognises a category word, and
 * PinNameMatches compares a pattern with a pin's name. The second knows nothing of categories and
 * would take "_CAPTURE" as a plain name.
 */
#include "src/engine/pin_pattern.h"

#include <cwchar>
#include <cwctype>

namespace kestrel {
namespace {

struct Word {
    const wchar_t* text;
    PinCategoryWord word;
};

constexpr Word kWords[] = {
    {L"_ANALOGVIDEOIN", PinCategoryWord::AnalogVideoIn}, {L"_CAPTURE", PinCategoryWord::Capture},
    {L"_PREVIEW", PinCategoryWord::Preview},             {L"_VBI", PinCategoryWord::Vbi},
    {L"_CC", PinCategoryWord::Cc},                       {L"_VIDEOPORT", PinCategoryWord::VideoPort},
};

bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    // The loop stops at the shorter string's end, so only two terminators count as equal: "Out"
    // does not match "Output".
    return *a == *b;
}

} // namespace

PinCategoryWord CategoryWordOf(const wchar_t* pattern) {
    if (!pattern) return PinCategoryWord::None;
    for (const auto& w : kWords)
        if (std::wcscmp(pattern, w.text) == 0) return w.word;
    return PinCategoryWord::None;
}

bool PinNameMatches(const wchar_t* pattern, const wchar_t* name) {
    if (!pattern || !name) return false;
    if (pattern[0] == L'?') {
        // An empty name has no character to skip; name + 1 would step past its terminator.
        // "?Capture" matches "~Capture".
        if (!name[0]) return false;
        return EqualNoCase(pattern + 1, name + 1);
    }
    return EqualNoCase(pattern, name);
}

} // namespace kestrel
