// Pin name patterns: a category word ("_CAPTURE", ...), "?rest" (the first
// character of the name is ignored), or a plain name; names compare without case.
#pragma once

namespace kestrel {

enum class PinCategoryWord { None, AnalogVideoIn, Capture, Preview, Vbi, Cc, VideoPort };

// The category a pattern names, compared exactly; None for anything else.
PinCategoryWord CategoryWordOf(const wchar_t* pattern);
// Name comparison of FindPinByName (without the category part).
bool PinNameMatches(const wchar_t* pattern, const wchar_t* name);

} // namespace kestrel
