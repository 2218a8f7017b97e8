/*
 * Finds a sequence header in raw MPEG video bytes, decodes the picture format from it and builds
 * the matching DirectShow media type. Parsing needs the bytes up to the start code that follows
 * the header and its extensions; until then it returns false, so a caller can append data and try
 * again. A sequence extension marks the stream as MPEG-2 and refines size, rate, profile and
 * level, and without one it is described as MPEG-1. The raw header is kept with the format because
 * the media type embeds it.
 */
#include "mpeg_video_format.h"

#include <dshow.h>
#include <dvdmedia.h>

#include <cstddef>
#include <cstring>

namespace kcodecs {
namespace {

struct Rate {
  int num, den;
};
// Indexed by the header's four-bit rate code. Entry 0 only fills the place, as the parser refuses
// code 0.
constexpr Rate kFrameRates[] = {{0, 1},     {24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};

// Returns the data's size when nothing is found. A hit always has a byte after the 00 00 01
// prefix, so callers may read the code at offset 3.
size_t NextStartCode(const std::vector<uint8_t>& d, size_t from) {
  for (size_t i = from; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  return d.size();
}

}  // namespace

bool ParseMpegVideoFormat(const std::vector<uint8_t>& d, MpegVideoFormat& f) {
  size_t at = 0;
  for (;; ++at) {
    at = NextStartCode(d, at);
    // Covers both a search that found nothing and a header whose 12 fixed bytes, start code
    // included, have not all arrived.
    if (at + 12 > d.size()) return false;
    if (d[at + 3] == 0xb3) break;
  }
  const uint8_t* p = d.data() + at + 4;
  f = MpegVideoFormat();
  // Width and height are 12 bits each and share the middle byte: 2D 02 40 gives 0x2D0 = 720 and
  // 0x240 = 576.
  f.width = (p[0] << 4) | (p[1] >> 4);
  f.height = ((p[1] & 0x0f) << 8) | p[2];
  const int aspect = p[3] >> 4;
  const int rate = p[3] & 0x0f;
  // An 18-bit count of 400 bit/s units; 15000 means 6000000 bit/s.
  f.bitrate = ((static_cast<DWORD>(p[4]) << 10) | (p[5] << 2) | (p[6] >> 6)) * 400u;
  if (f.width == 0 || f.height == 0 || rate == 0 || rate > 8) return false;
  // The quantiser matrices, when loaded, lengthen the header.
  size_t len = 12;
  const bool intra = p[7] & 0x02;
  if (intra) len += 64;
  if (at + len > d.size()) return false;
  // The flag for the second matrix directly follows the first matrix when that is present, and so
  // falls in the lowest bit of the last byte counted so far. Otherwise it sits beside the first
  // flag.
  const bool nonIntra = intra ? (d[at + len - 1] & 0x01) : (p[7] & 0x01);
  if (nonIntra) len += 64;
  // Extensions follow up to the next start code of another kind.
  size_t end = NextStartCode(d, at + len);
  int rateNum = kFrameRates[rate].num, rateDen = kFrameRates[rate].den;
  while (end + 4 <= d.size() && d[end + 3] == 0xb5) {
    const size_t ext = end + 4;
    const size_t next = NextStartCode(d, ext);
    if (next == d.size()) return false;  // the extension may go on in the next packet
    // Identifier 1 is the sequence extension; other extensions are passed over but stay part of
    // the stored header.
    if (next - ext >= 6 && (d[ext] >> 4) == 1) {
      const uint8_t* e = d.data() + ext;
      f.mpeg2 = true;
      const int pl = ((e[0] & 0x0f) << 4) | (e[1] >> 4);
      const int profile = (pl >> 4) & 7, level = pl & 0x0f;
      // The stream's codes fall as capability rises, while the DirectShow values rise: Main
      // profile 4 becomes 2, and High level 4 stays 4 while Main level 8 becomes 2. Other codes
      // leave 0.
      if (profile >= 1 && profile <= 5) f.profile = static_cast<DWORD>(6 - profile);
      if (level >= 4 && level <= 10 && level % 2 == 0) f.level = static_cast<DWORD>((12 - level) / 2);
      f.progressive = e[1] & 0x08;
      // The extension supplies bits 12 and 13 of each dimension, above the 12 bits already read.
      f.width |= ((e[1] & 0x01) << 13) | ((e[2] >> 7) << 12);
      f.height |= ((e[2] >> 5) & 3) << 12;
      const int extN = (e[5] >> 5) & 3, extD = e[5] & 0x1f;
      rateNum *= extN + 1;
      rateDen *= extD + 1;
    }
    end = next;
  }
  if (end == d.size()) return false;
  // The division truncates: 30000/1001 gives 333666, and 25/1 gives 400000.
  f.avgTimePerFrame = static_cast<REFERENCE_TIME>(10000000LL * rateDen / rateNum);
  switch (aspect) {
    case 2: f.aspectX = 4, f.aspectY = 3; break;
    case 3: f.aspectX = 16, f.aspectY = 9; break;
    case 4: f.aspectX = 221, f.aspectY = 100; break;
    // Square pixels, so the picture's shape is its size.
    default: f.aspectX = f.width, f.aspectY = f.height; break;
  }
  if (!f.mpeg2 && aspect != 1) f.aspectX = f.width, f.aspectY = f.height;  // MPEG-1 codes pixel shapes
  f.sequenceHeader.assign(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

dsk::MediaType MakeMpegVideoType(const MpegVideoFormat& f) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.bFixedSizeSamples = FALSE;
  mt.bTemporalCompression = TRUE;
  const RECT rc = {0, 0, f.width, f.height};
  if (f.mpeg2) {
    mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
    mt.formattype = FORMAT_MPEG2Video;
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + f.sequenceHeader.size());
    // The header runs on past the structure's one-element array, but a short one must still leave
    // room for the whole structure.
    const ULONG alloc = size < sizeof(MPEG2VIDEOINFO) ? static_cast<ULONG>(sizeof(MPEG2VIDEOINFO)) : size;
    auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormat(alloc));
    // An empty type tells the caller that the allocation failed.
    if (!mvi) return dsk::MediaType();
    VIDEOINFOHEADER2& h = mvi->hdr;
    h.rcSource = h.rcTarget = rc;
    h.dwBitRate = f.bitrate;
    h.AvgTimePerFrame = f.avgTimePerFrame;
    if (!f.progressive) h.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
    h.dwPictAspectRatioX = static_cast<DWORD>(f.aspectX);
    h.dwPictAspectRatioY = static_cast<DWORD>(f.aspectY);
    h.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    h.bmiHeader.biWidth = f.width;
    h.bmiHeader.biHeight = f.height;
    mvi->dwProfile = f.profile;
    mvi->dwLevel = f.level;
    mvi->cbSequenceHeader = static_cast<DWORD>(f.sequenceHeader.size());
    std::memcpy(mvi->dwSequenceHeader, f.sequenceHeader.data(), f.sequenceHeader.size());
    return mt;
  }
  mt.subtype = MEDIASUBTYPE_MPEG1Payload;
  mt.formattype = FORMAT_MPEGVideo;
  const ULONG size = static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + f.sequenceHeader.size());
  auto* m1 = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormat(size < sizeof(MPEG1VIDEOINFO) ? sizeof(MPEG1VIDEOINFO) : size));
  if (!m1) return dsk::MediaType();
  m1->hdr.rcSource = m1->hdr.rcTarget = rc;
  m1->hdr.dwBitRate = f.bitrate;
  m1->hdr.AvgTimePerFrame = f.avgTimePerFrame;
  m1->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  m1->hdr.bmiHeader.biWidth = f.width;
  m1->hdr.bmiHeader.biHeight = f.height;
  m1->cbSequenceHeader = static_cast<DWORD>(f.sequenceHeader.size());
  std::memcpy(m1->bSequenceHeader, f.sequenceHeader.data(), f.sequenceHeader.size());
  return mt;
}

}  // namespace kcodecs
