// The decisions of recording that need no graph: the recording format's filter
// names, the free-space rule, the MJPEG interlace flag, the time text of the
// status bar, the AVI interleave values and which message a failure gets.
// Portable: no DirectShow.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// Encoder and multiplexer friendly names of one recording format.
struct RecFormatNames {
    std::wstring strAudioEncoder;
    std::wstring strVideoEncoder;
    std::wstring strMuxer;
};

// By DefCodecType: 1 MPEG-2 program stream, 2 MP4, 3 AVI with MJPEG (the audio
// encoder and multiplexer the user chose), anything else the user's three names.
RecFormatNames RecFormatFor(int iDefCodecType, const std::wstring& strDefAudioCodec,
                            const std::wstring& strDefVideoCodec, const std::wstring& strDefRecMuxer);

// Less than 1024 MiB free refuses a recording and stops a running one; -1 (the
// free space could not be read) never does.
constexpr int kMinRecFreeMB = 1024;
inline bool FreeSpaceTooLow(long nFreeMB) { return nFreeMB != -1 && nFreeMB < kMinRecFreeMB; }

// Bytes available to the caller as whole MiB, truncated to 32 bits.
inline long FreeMBFromBytes(uint64_t nBytes) {
    return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(nBytes / 1048576u)));
}

// The MJPEG encoder is told the picture is interlaced for every input format but
// the progressive ones (4..9 and 13..19); an unknown format (99) counts as interlaced.
bool MjpegInterlacedFor(int iFormat);

// "HH:MM:SS.mmm", with "   (N MB)" appended unless the free space is -1.
std::wstring FormatRecordTime(double dSeconds, long nFreeMB);

// Milliseconds to 100-ns units, the product formed in 32 bits (as the settings
// store them) and sign-extended.
inline int64_t MsTo100ns(int32_t iMs) {
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(iMs) * 10000u));
}

// The message a failed StartRecording shows: the access-denied text for
// 0x50000310, otherwise the formatted failure text with the code.
enum RecFailureMessage : int { kRecMsgAccessDenied = 108, kRecMsgFailedFmt = 1022 };
inline int RecFailureMessageFor(uint32_t iLastError) {
    return iLastError == 0x50000310 ? kRecMsgAccessDenied : kRecMsgFailedFmt;
}

} // namespace kestrel
