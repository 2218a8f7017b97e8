// Class identifiers of the Windows filters this module stands in for, where the mingw-w64
// import libraries do not declare them.
#pragma once

#include <windows.h>

namespace kplat {

// {FA10746C-9B63-4B6C-BC49-FC300EA5F256}
inline constexpr GUID kClsidEnhancedVideoRenderer = {
    0xfa10746c, 0x9b63, 0x4b6c, {0xbc, 0x49, 0xfc, 0x30, 0x0e, 0xa5, 0xf2, 0x56}};
// IMFVideoDisplayControl {A490B1E4-AB84-4D31-A1B2-181E03B1077A}
inline constexpr GUID kIidMFVideoDisplayControl = {
    0xa490b1e4, 0xab84, 0x4d31, {0xa1, 0xb2, 0x18, 0x1e, 0x03, 0xb1, 0x07, 0x7a}};
// IMFGetService {FA993888-4383-415A-A930-DD472A8CF6F7}
inline constexpr GUID kIidMFGetService = {
    0xfa993888, 0x4383, 0x415a, {0xa9, 0x30, 0xdd, 0x47, 0x2a, 0x8c, 0xf6, 0xf7}};
// MR_VIDEO_RENDER_SERVICE {1092A86C-AB1A-459A-A336-831FBC4D11FF}
inline constexpr GUID kMrVideoRenderService = {
    0x1092a86c, 0xab1a, 0x459a, {0xa3, 0x36, 0x83, 0x1f, 0xbc, 0x4d, 0x11, 0xff}};

}  // namespace kplat
