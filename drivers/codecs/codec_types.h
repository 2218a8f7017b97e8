// Media types the codec filters offer and accept.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <vector>

#include "dshowkit/media_type.h"

namespace kcodecs {

// MEDIATYPE_Video subtype of MJPG (the FOURCC GUID).
GUID MjpgSubtype();
// MJPG video with a VIDEOINFOHEADER of the frame size and rate; variable sample size.
dsk::MediaType MakeMjpgType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);
// Room for the largest MJPG frame the encoder writes at any quality.
long MaxMjpgFrameBytes(LONG width, LONG height);

// PCM audio (WAVE_FORMAT_PCM, or WAVE_FORMAT_EXTENSIBLE with PCM samples): its format, else null.
const WAVEFORMATEX* PcmFormat(const AM_MEDIA_TYPE& mt);

// Raw AAC frames: MEDIASUBTYPE_RAW_AAC1 with the AudioSpecificConfig after the WAVEFORMATEX.
GUID RawAacSubtype();
dsk::MediaType MakeRawAacType(DWORD sampleRate, WORD channels, DWORD bitrate, const std::vector<uint8_t>& asc);
std::vector<uint8_t> RawAacConfig(const AM_MEDIA_TYPE& mt);

// MPEG-1 Layer II frames: MEDIASUBTYPE_MPEG1AudioPayload with an MPEG1WAVEFORMAT.
dsk::MediaType MakeLayer2Type(DWORD sampleRate, WORD channels, DWORD bitrate);

// H.264 as 4-byte length-prefixed NAL units: subtype AVC1 with an MPEG2VIDEOINFO whose sequence
// header holds the SPS and PPS, each behind a 2-byte big-endian length.
GUID AvcSubtype();
dsk::MediaType MakeAvcType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame, DWORD bitrate,
                           const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);
// Frame size of an AVC1 type's MPEG2VIDEOINFO.
bool AvcFrameSize(const AM_MEDIA_TYPE& mt, LONG& width, LONG& height);
bool AvcParameterSets(const AM_MEDIA_TYPE& mt, std::vector<uint8_t>& sps, std::vector<uint8_t>& pps);

}  // namespace kcodecs
