/*
 * Copies, frees, compares and builds media types, whose format block lives in CoTaskMem and whose
 * pUnk is a counted reference. CopyMediaTypeTo and FreeMediaTypeContents do the ownership work,
 * and MediaType and the task-memory functions are built on them. The copying constructors and
 * assignments of MediaType cannot report lack of memory: they leave a zeroed type, which shows by
 * its null major type. The builders return such an empty type as well when their format block
 * cannot be allocated.
 */
#include "media_type.h"

#include <dvdmedia.h>

#include <cstring>

namespace dsk {

void FreeMediaTypeContents(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  if (mt.pUnk) mt.pUnk->Release();
  // Zeroing makes a second call harmless, which Clear followed by the destructor relies on.
  std::memset(&mt, 0, sizeof(mt));
}

HRESULT CopyMediaTypeTo(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src) {
  dst = src;
  // After the shallow copy both structs point at src's block; dst lets go of it so that it can
  // never free memory it does not own.
  dst.pbFormat = nullptr;
  if (src.cbFormat && src.pbFormat) {
    dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
    if (!dst.pbFormat) {
      // pUnk is still src's reference here, not yet counted for dst, so it is wiped and not
      // released.
      std::memset(&dst, 0, sizeof(dst));
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
  } else {
    // A size without a block becomes 0, so a copy never has a non-zero cbFormat with a null
    // pbFormat.
    dst.cbFormat = 0;
  }
  if (dst.pUnk) dst.pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateTaskMediaType(const AM_MEDIA_TYPE& src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaTypeTo(*mt, src))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaTypeContents(*mt);
  CoTaskMemFree(mt);
}

MediaType::MediaType() { std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE)); }

MediaType::MediaType(const AM_MEDIA_TYPE& other) : MediaType() { CopyMediaTypeTo(*this, other); }

MediaType::MediaType(const MediaType& other) : MediaType() { CopyMediaTypeTo(*this, other); }

MediaType& MediaType::operator=(const AM_MEDIA_TYPE& other) {
  if (&other != this) {
    Clear();
    CopyMediaTypeTo(*this, other);
  }
  return *this;
}

MediaType& MediaType::operator=(const MediaType& other) {
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}

MediaType::~MediaType() { FreeMediaTypeContents(*this); }

void MediaType::Clear() { FreeMediaTypeContents(*this); }

BYTE* MediaType::AllocFormat(ULONG size) {
  // The old content is not carried over, and after a failed allocation the size is 0 to match the
  // null pointer.
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  cbFormat = pbFormat ? size : 0;
  if (pbFormat) std::memset(pbFormat, 0, size);
  return pbFormat;
}

bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
         a.cbFormat == b.cbFormat &&
         (a.cbFormat == 0 || (a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0));
}

bool MediaTypeMatchesPartial(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& mt) {
  if (pattern.majortype != GUID_NULL && pattern.majortype != mt.majortype) return false;
  if (pattern.subtype != GUID_NULL && pattern.subtype != mt.subtype) return false;
  if (pattern.formattype != GUID_NULL) {
    if (pattern.formattype != mt.formattype) return false;
    // A pattern with a format type but no block accepts any block of that type; with one, size and
    // bytes must be the same.
    if (pattern.cbFormat && (pattern.cbFormat != mt.cbFormat ||
                             std::memcmp(pattern.pbFormat, mt.pbFormat, mt.cbFormat) != 0))
      return false;
  }
  return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& mt) {
  return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

MediaType MakeVideoInfoType(const GUID& subtype, DWORD fourcc, LONG width, LONG height, WORD bitCount,
                            REFERENCE_TIME avgTimePerFrame) {
  MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = FORMAT_VideoInfo;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormat(sizeof(VIDEOINFOHEADER)));
  if (!vih) return MediaType();
  // 720x576 at 16 bits gives 414720 * 16 / 8 = 829440 bytes. The product is in bits and 32-bit, so
  // it must stay below 2^32 before the division.
  DWORD image = static_cast<DWORD>(width) * static_cast<DWORD>(height < 0 ? -height : height) * bitCount / 8;
  mt.lSampleSize = image;
  vih->rcSource = {0, 0, width, height < 0 ? -height : height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = avgTimePerFrame;
  // An image of 829440 bytes every 400000 units of 100 ns (25 a second) gives 829440 * 8 * 25 =
  // 165888000 bits per second. Double holds the intermediate 6.6e13, which a DWORD cannot; a zero
  // duration leaves the rate 0.
  if (avgTimePerFrame > 0)
    vih->dwBitRate = static_cast<DWORD>(static_cast<double>(image) * 8.0 * 1e7 / static_cast<double>(avgTimePerFrame));
  BITMAPINFOHEADER& bi = vih->bmiHeader;
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biPlanes = 1;
  bi.biBitCount = bitCount;
  bi.biCompression = fourcc;
  bi.biSizeImage = image;
  return mt;
}

MediaType MakePcmType(DWORD sampleRate, WORD bitsPerSample, WORD channels) {
  MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = TRUE;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormat(sizeof(WAVEFORMATEX)));
  if (!wf) return MediaType();
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = channels;
  wf->nSamplesPerSec = sampleRate;
  wf->wBitsPerSample = bitsPerSample;
  // Bytes of one sample over all channels: 2 channels of 16 bits give 4, and at 48000 Hz 192000
  // bytes per second.
  wf->nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wf->nAvgBytesPerSec = sampleRate * wf->nBlockAlign;
  mt.lSampleSize = wf->nBlockAlign;
  return mt;
}

bool GetVideoFormat(const AM_MEDIA_TYPE& mt, VideoFormat& out) {
  const BITMAPINFOHEADER* bi = nullptr;
  out = VideoFormat();
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    bi = &vih->bmiHeader;
    out.avgTimePerFrame = vih->AvgTimePerFrame;
  } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    bi = &vih->bmiHeader;
    out.avgTimePerFrame = vih->AvgTimePerFrame;
    out.interlaced = (vih->dwInterlaceFlags & AMINTERLACE_IsInterlaced) != 0;
  } else {
    return false;
  }
  out.width = bi->biWidth;
  out.height = bi->biHeight;
  out.bitCount = bi->biBitCount;
  out.compression = bi->biCompression;
  return true;
}

}  // namespace dsk
