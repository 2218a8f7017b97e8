// AM_MEDIA_TYPE helpers: an owning value type, task-memory copies for enumerators and
// builders for the usual video and PCM formats.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace dsk {

// Frees the format block and the IUnknown of mt, leaving mt zeroed.
void FreeMediaTypeContents(AM_MEDIA_TYPE& mt);
// Deep copy; dst must hold no format block. E_OUTOFMEMORY leaves dst zeroed.
HRESULT CopyMediaTypeTo(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
// CoTaskMem copy for IEnumMediaTypes / GetFormat results; null on failure.
AM_MEDIA_TYPE* CreateTaskMediaType(const AM_MEDIA_TYPE& src);
// Frees a CoTaskMem media type (contents and struct); null is fine.
void DeleteTaskMediaType(AM_MEDIA_TYPE* mt);

// Owning AM_MEDIA_TYPE.
class MediaType : public AM_MEDIA_TYPE {
public:
  MediaType();
  MediaType(const AM_MEDIA_TYPE& other);
  MediaType(const MediaType& other);
  MediaType& operator=(const AM_MEDIA_TYPE& other);
  MediaType& operator=(const MediaType& other);
  ~MediaType();

  void Clear();
  bool IsValid() const { return majortype != GUID_NULL; }
  // Allocates (zeroed) a format block of size bytes; null on failure.
  BYTE* AllocFormat(ULONG size);
  // Pointer to the format block when it has formattype and at least sizeof(T) bytes.
  template <class T>
  T* FormatAs(const GUID& type) const {
    return (formattype == type && cbFormat >= sizeof(T) && pbFormat) ? reinterpret_cast<T*>(pbFormat)
                                                                   : nullptr;
  }
};

// Same major type, subtype and format block (type and bytes).
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// pattern's GUID_NULL fields match anything.
bool MediaTypeMatchesPartial(const AM_MEDIA_TYPE& pattern, const AM_MEDIA_TYPE& mt);
// Major type and subtype set (not GUID_NULL), and a format type unless it is GUID_NULL on purpose.
bool IsFullySpecified(const AM_MEDIA_TYPE& mt);

// MEDIATYPE_Video with a VIDEOINFOHEADER: top-down packed or planar YUV (positive height),
// fixed sample size width*height*bitCount/8.
MediaType MakeVideoInfoType(const GUID& subtype, DWORD fourcc, LONG width, LONG height, WORD bitCount,
                            REFERENCE_TIME avgTimePerFrame);
// MEDIATYPE_Audio / PCM with a WAVEFORMATEX.
MediaType MakePcmType(DWORD sampleRate, WORD bitsPerSample, WORD channels);

// Video size, bit count and frame duration of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type.
struct VideoFormat {
  LONG width = 0;
  LONG height = 0;   // as in the header (negative: top-down RGB)
  WORD bitCount = 0;
  DWORD compression = 0;
  REFERENCE_TIME avgTimePerFrame = 0;
  bool interlaced = false;  // VIDEOINFOHEADER2 with AMINTERLACE_IsInterlaced
};
bool GetVideoFormat(const AM_MEDIA_TYPE& mt, VideoFormat& out);

}  // namespace dsk
