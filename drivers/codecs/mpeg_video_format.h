// The picture format of an MPEG-1/2 video elementary stream, read from its sequence header,
// and the media type that describes it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "dshowkit/media_type.h"

namespace kcodecs {

struct MpegVideoFormat {
  bool mpeg2 = false;
  int width = 0, height = 0;
  int aspectX = 4, aspectY = 3;
  REFERENCE_TIME avgTimePerFrame = 0;
  DWORD bitrate = 0;
  DWORD profile = 0, level = 0;        // AM_MPEG2Profile / AM_MPEG2Level values
  bool progressive = true;
  std::vector<uint8_t> sequenceHeader;  // from the sequence header's start code to the next
                                        // start code that is not one of its extensions
};

// False until data holds a whole sequence header (and what follows it up to the next start code).
bool ParseMpegVideoFormat(const std::vector<uint8_t>& data, MpegVideoFormat& out);
// MPEG-2: MEDIASUBTYPE_MPEG2_VIDEO with an MPEG2VIDEOINFO; MPEG-1: MEDIASUBTYPE_MPEG1Payload
// with an MPEG1VIDEOINFO. The sequence header is in the format either way.
dsk::MediaType MakeMpegVideoType(const MpegVideoFormat& f);

}  // namespace kcodecs
