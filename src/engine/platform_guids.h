// Class identifiers of platform filters that the mingw-w64 headers do not declare.
#pragma once

#include <windows.h>

namespace kestrel {

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
inline constexpr GUID kClsidNullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
// {FA10746C-9B63-4B6C-BC49-FC300EA5F256}
inline constexpr GUID kClsidEnhancedVideoRenderer = {
    0xfa10746c, 0x9b63, 0x4b6c, {0xbc, 0x49, 0xfc, 0x30, 0x0e, 0xa5, 0xf2, 0x56}};

// IID of IMFVideoDisplayControl {A490B1E4-AB84-4D31-A1B2-181E03B1077A}, which the
// import libraries lack.
inline constexpr GUID kIidMFVideoDisplayControl = {
    0xa490b1e4, 0xab84, 0x4d31, {0xa1, 0xb2, 0x18, 0x1e, 0x03, 0xb1, 0x07, 0x7a}};

} // namespace kestrel
