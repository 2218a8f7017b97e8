/*
 * Holds the recording decisions that take some calculation or a table: filter names by codec type,
 * the interlace flag by input format, and the status bar's time text. The functions keep no state
 * and depend on their arguments alone.
 */
#include "src/engine/record_rules.h"

#include <cwchar>

namespace kestrel {

RecFormatNames RecFormatFor(int iDefCodecType, const std::wstring& strDefAudioCodec,
                            const std::wstring& strDefVideoCodec, const std::wstring& strDefRecMuxer) {
    switch (iDefCodecType) {
    case 1:
        return {L"MainConcept Layer II Audio Encoder", L"MainConcept MPEG-2 Video Encoder",
                L"MainConcept MPEG Multiplexer"};
    case 2:
        return {L"MainConcept AAC Encoder", L"MainConcept AVC/H.264 Video Encoder",
                L"MainConcept MP4 Multiplexer"};
    case 3: return {strDefAudioCodec, L"MainConcept MJPG Video Encoder", strDefRecMuxer};
    default: return {strDefAudioCodec, strDefVideoCodec, strDefRecMuxer};
    }
}

bool MjpegInterlacedFor(int iFormat) {
    // This leaves 1..3, 10..12 and everything outside 1..19 as interlaced.
    const bool progressive = (iFormat >= 4 && iFormat <= 9) || (iFormat >= 13 && iFormat <= 19);
    return !progressive;
}

std::wstring FormatRecordTime(double dSeconds, long nFreeMB) {
    const long long s = static_cast<long long>(dSeconds);
    // The product is formed in 64 bits, so long recordings do not overflow it. 3725.25 seconds
    // gives 3725250, hence 250 ms, and the text "01:02:05.250". Hours are not wrapped at 24.
    const int ms = static_cast<int>(static_cast<long long>(dSeconds * 1000.0) % 1000);
    const int h = static_cast<int>(s / 3600), m = static_cast<int>((s / 60) % 60),
              sec = static_cast<int>(s % 60);
    wchar_t text[80];
    if (nFreeMB == -1)
        std::swprintf(text, 80, L"%02d:%02d:%02d.%03d", h, m, sec, ms);
    else
        std::swprintf(text, 80, L"%02d:%02d:%02d.%03d   (%ld MB)", h, m, sec, ms, nFreeMB);
    return text;
}

} // namespace kestrel
