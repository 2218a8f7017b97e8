#include "codec_types.h"

#include "codecs.h"

namespace kcodecs {

GUID MjpgSubtype() {
  GUID g = MEDIASUBTYPE_YUY2;  // FOURCC GUIDs share every field but the first
  g.Data1 = kestrel_codecs::kMjpgFourcc;
  return g;
}

dsk::MediaType MakeMjpgType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MjpgSubtype();
  mt.formattype = FORMAT_VideoInfo;
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = FALSE;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormat(sizeof(VIDEOINFOHEADER)));
  if (!vih) return dsk::MediaType();
  vih->AvgTimePerFrame = avgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = kestrel_codecs::kMjpgFourcc;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(MaxMjpgFrameBytes(width, height));
  if (avgTimePerFrame > 0)
    vih->dwBitRate = static_cast<DWORD>(static_cast<long long>(width) * height * 16 * 10000000LL / avgTimePerFrame / 4);
  mt.lSampleSize = 0;
  return mt;
}

long MaxMjpgFrameBytes(LONG width, LONG height) {
  // Quantised coefficients of noise at the highest quality can exceed the raw 2 bytes per pixel.
  return static_cast<long>(width) * height * 3 + 65536;
}

}  // namespace kcodecs
