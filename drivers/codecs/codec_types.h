// Media types the codec filters offer and accept.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "dshowkit/media_type.h"

namespace kcodecs {

// MEDIATYPE_Video subtype of MJPG (the FOURCC GUID).
GUID MjpgSubtype();
// MJPG video with a VIDEOINFOHEADER of the frame size and rate; variable sample size.
dsk::MediaType MakeMjpgType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame);
// Room for the largest MJPG frame the encoder writes at any quality.
long MaxMjpgFrameBytes(LONG width, LONG height);

}  // namespace kcodecs
