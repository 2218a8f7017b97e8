/*
 * Builds the media types for MJPG, raw AAC, Layer II and AVC1 and reads such types back. Each Make
 * function fills a format block and returns an empty type when the block cannot be allocated. The
 * readers check the format type and the block's length before they cast it, since a type may come
 * from another filter. What MakeRawAacType and MakeAvcType append to the block is what
 * RawAacConfig and AvcParameterSets take out, so each pair must change together.
 */
#include "codec_types.h"

#include <dvdmedia.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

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
  // Each MJPG frame is coded by itself, so none depends on an earlier one.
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
  // An estimate of a quarter of the raw 16 bits per pixel: 640x480 at 333333 ticks gives about
  // 36.9 Mbit/s. The product is formed in 64 bits, and an unknown frame time leaves the rate out
  // instead of dividing by zero.
  if (avgTimePerFrame > 0)
    vih->dwBitRate = static_cast<DWORD>(static_cast<long long>(width) * height * 16 * 10000000LL / avgTimePerFrame / 4);
  mt.lSampleSize = 0;
  return mt;
}

// For 640x480 this is 921600 + 65536 = 987136 bytes. MakeMjpgType states the same figure as
// biSizeImage.
long MaxMjpgFrameBytes(LONG width, LONG height) {
  // Quantised coefficients of noise at the highest quality can exceed the raw 2 bytes per pixel.
  return static_cast<long>(width) * height * 3 + 65536;
}

namespace {

GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_YUY2;
  g.Data1 = fourcc;
  return g;
}

}  // namespace

// The result points into the format block of mt, so it is good only as long as that block is.
const WAVEFORMATEX* PcmFormat(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat ||
      mt.cbFormat < sizeof(WAVEFORMATEX))
    return nullptr;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  if (wf->wFormatTag == WAVE_FORMAT_PCM) return wf;
  // The extensible tag alone does not prove that the longer structure is there, so the length is
  // checked before SubFormat is read.
  if (wf->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE) &&
      reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wf)->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
    return wf;
  return nullptr;
}

// Subtypes made from a wave format tag share the tail of the FOURCC GUIDs, so the tag goes into
// the first field. It is the same value that MakeRawAacType writes to wFormatTag.
GUID RawAacSubtype() { return FourccSubtype(0x000000FF); }

dsk::MediaType MakeRawAacType(DWORD sampleRate, WORD channels, DWORD bitrate, const std::vector<uint8_t>& asc) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = RawAacSubtype();
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = FALSE;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormat(static_cast<ULONG>(sizeof(WAVEFORMATEX) + asc.size())));
  if (!wf) return dsk::MediaType();
  wf->wFormatTag = 0x00FF;
  wf->nChannels = channels;
  wf->nSamplesPerSec = sampleRate;
  wf->nAvgBytesPerSec = bitrate / 8;
  wf->nBlockAlign = 1;
  wf->wBitsPerSample = 0;
  // Counts only the bytes behind the WAVEFORMATEX, which is where RawAacConfig looks for them.
  wf->cbSize = static_cast<WORD>(asc.size());
  if (!asc.empty()) std::memcpy(wf + 1, asc.data(), asc.size());
  return mt;
}

// Gives an empty vector both for a type that is not raw AAC and for one without a config, so a
// caller cannot tell the two apart by the result.
std::vector<uint8_t> RawAacConfig(const AM_MEDIA_TYPE& mt) {
  if (mt.subtype != RawAacSubtype() || mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX))
    return {};
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  // cbSize is only a claim: if it says 5 and the block has 2 bytes left, 2 are taken.
  const size_t n = std::min<size_t>(wf->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
  const auto* p = reinterpret_cast<const uint8_t*>(wf + 1);
  return std::vector<uint8_t>(p, p + n);
}

dsk::MediaType MakeLayer2Type(DWORD sampleRate, WORD channels, DWORD bitrate) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = FALSE;
  auto* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt.AllocFormat(sizeof(MPEG1WAVEFORMAT)));
  if (!wf) return dsk::MediaType();
  wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wf->wfx.nChannels = channels;
  wf->wfx.nSamplesPerSec = sampleRate;
  wf->wfx.nAvgBytesPerSec = bitrate / 8;
  wf->wfx.nBlockAlign = 1;
  // The Layer II fields behind the WAVEFORMATEX: 40 - 18 = 22 bytes.
  wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  wf->fwHeadLayer = ACM_MPEG_LAYER2;
  wf->dwHeadBitrate = bitrate;
  wf->fwHeadMode = channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
  wf->fwHeadFlags = ACM_MPEG_ID_MPEG1;
  return mt;
}

GUID AvcSubtype() { return FourccSubtype(MAKEFOURCC('A', 'V', 'C', '1')); }

dsk::MediaType MakeAvcType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame, DWORD bitrate,
                           const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {
  std::vector<uint8_t> seq;
  // SPS first, then PPS, the order AvcParameterSets relies on. A 10-byte SPS and a 4-byte PPS give
  // 2 + 10 + 2 + 4 = 18 bytes.
  for (const auto* ps : {&sps, &pps}) {
    seq.push_back(static_cast<uint8_t>(ps->size() >> 8));
    seq.push_back(static_cast<uint8_t>(ps->size()));
    seq.insert(seq.end(), ps->begin(), ps->end());
  }
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = AvcSubtype();
  mt.formattype = FORMAT_MPEG2Video;
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = TRUE;
  const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size());
  // The structure ends in a one-element array that the parameter sets run on from. The size counts
  // from that array's offset, but never falls below the whole structure, so that its fields all
  // lie inside the block.
  auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormat(std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO))));
  if (!mvi) return dsk::MediaType();
  mt.cbFormat = std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO));
  VIDEOINFOHEADER2& h = mvi->hdr;
  h.rcSource = h.rcTarget = {0, 0, width, height};
  h.dwBitRate = bitrate;
  h.AvgTimePerFrame = avgTimePerFrame;
  h.dwPictAspectRatioX = static_cast<DWORD>(width);
  h.dwPictAspectRatioY = static_cast<DWORD>(height);
  h.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  h.bmiHeader.biWidth = width;
  h.bmiHeader.biHeight = height;
  h.bmiHeader.biPlanes = 1;
  h.bmiHeader.biBitCount = 24;
  h.bmiHeader.biCompression = MAKEFOURCC('A', 'V', 'C', '1');
  mvi->dwProfile = 77;
  mvi->dwFlags = 4;  // NAL length size
  // The exact length, without any padding from the minimum size above.
  mvi->cbSequenceHeader = static_cast<DWORD>(seq.size());
  std::memcpy(mvi->dwSequenceHeader, seq.data(), seq.size());
  return mt;
}

// The height comes back positive whichever way up the picture is. On false the outputs may already
// have been written.
bool AvcFrameSize(const AM_MEDIA_TYPE& mt, LONG& width, LONG& height) {
  if (mt.subtype != AvcSubtype() || mt.formattype != FORMAT_MPEG2Video || !mt.pbFormat ||
      mt.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
    return false;
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  width = mvi->hdr.bmiHeader.biWidth;
  height = mvi->hdr.bmiHeader.biHeight < 0 ? -mvi->hdr.bmiHeader.biHeight : mvi->hdr.bmiHeader.biHeight;
  return width > 0 && height > 0;
}

// Reads the first two entries as SPS and PPS and ignores what follows. A missing, empty or cut-off
// entry gives false, and sps may by then be filled.
bool AvcParameterSets(const AM_MEDIA_TYPE& mt, std::vector<uint8_t>& sps, std::vector<uint8_t>& pps) {
  if (mt.subtype != AvcSubtype() || mt.formattype != FORMAT_MPEG2Video ||
      mt.cbFormat < offsetof(MPEG2VIDEOINFO, dwSequenceHeader))
    return false;
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  const size_t avail = mt.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  // Bounded by the block as well as by the stated length, so neither can lead the loop past the
  // end.
  const size_t n = std::min<size_t>(mvi->cbSequenceHeader, avail);
  const auto* p = reinterpret_cast<const uint8_t*>(mvi->dwSequenceHeader);
  std::vector<uint8_t>* out[2] = {&sps, &pps};
  size_t pos = 0;
  for (auto* o : out) {
    // pos never exceeds n, so this is enough to make both length bytes readable.
    if (pos + 2 > n) return false;
    const size_t len = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
    pos += 2;
    if (pos + len > n || len == 0) return false;
    o->assign(p + pos, p + pos + len);
    pos += len;
  }
  return true;
}

}  // namespace kcodecs
