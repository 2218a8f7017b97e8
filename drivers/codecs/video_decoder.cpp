/*
 * Reads the format block of a compressed video stream, offers YUY2 output types built from it and
 * sends decoded pictures downstream with start and stop times. SetCodedFormat fills format_;
 * GetOutputType, FramePeriod and DeliverPicture all work from it, so it has to be set before types
 * are asked for or pictures delivered. lastStart_ and haveLast_ carry the timing from one picture
 * to the next, so that a picture without a time can be placed after the previous one.
 */
#include "video_decoder.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kcodecs {

// Clears out first, so a false return can leave it reset or partly filled; its fields count just
// when the result is true.
bool ReadCodedVideoFormat(const AM_MEDIA_TYPE& mt, CodedVideoFormat& out) {
  out = CodedVideoFormat();
  if (!mt.pbFormat) return false;
  const BITMAPINFOHEADER* bi = nullptr;
  const VIDEOINFOHEADER2* v2 = nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    bi = &v->bmiHeader;
    out.avgTimePerFrame = v->AvgTimePerFrame;
  } else if ((mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) ||
             (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader))) {
    // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one cast serves both formats.
    v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    bi = &v2->bmiHeader;
    out.avgTimePerFrame = v2->AvgTimePerFrame;
    out.aspectX = v2->dwPictAspectRatioX;
    out.aspectY = v2->dwPictAspectRatioY;
    out.interlaced = (v2->dwInterlaceFlags & AMINTERLACE_IsInterlaced) != 0;
    out.topFieldFirst = (v2->dwInterlaceFlags & AMINTERLACE_Field1First) != 0;
  } else {
    return false;
  }
  out.width = bi->biWidth;
  out.height = std::abs(bi->biHeight);
  // Some writers give only the source rectangle.
  if (v2 && (out.width <= 0 || out.height <= 0)) {
    out.width = v2->rcSource.right - v2->rcSource.left;
    out.height = v2->rcSource.bottom - v2->rcSource.top;
  }
  if (mt.formattype == FORMAT_MPEG2Video) {
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    const size_t avail = mt.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    // The stated length may exceed the block: 200 claimed with 150 bytes left copies 150. The size
    // test above keeps avail from wrapping below zero.
    const size_t n = std::min<size_t>(mvi->cbSequenceHeader, avail);
    const auto* p = reinterpret_cast<const uint8_t*>(mvi->dwSequenceHeader);
    out.sequenceHeader.assign(p, p + n);
    out.mpeg2Flags = mvi->dwFlags;
  }
  // Even widths only: YUY2 pairs pixels.
  return out.width > 0 && out.height > 0 && out.width <= 8192 && out.height <= 8192 && out.width % 2 == 0;
}

VideoDecoderFilter::VideoDecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName)
    : DecoderFilter(clsid, inName, outName) {}

bool VideoDecoderFilter::SetCodedFormat(const AM_MEDIA_TYPE& mt) { return ReadCodedVideoFormat(mt, format_); }

REFERENCE_TIME VideoDecoderFilter::FramePeriod() const {
  // Without a frame time this assumes 333667 units of 100 ns, about 29.97 pictures a second.
  return format_.avgTimePerFrame > 0 ? format_.avgTimePerFrame : 333667;
}

HRESULT VideoDecoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 1) return VFW_S_NO_MORE_ITEMS;
  const LONG w = format_.width, h = format_.height;
  // YUY2 takes two bytes a pixel: 720 by 576 gives 829440.
  const DWORD image = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 2;
  // Interlaced pictures are offered with their field order first, so that the picture
  // processing downstream can tell; otherwise the plain header first.
  const bool info2 = format_.interlaced ? index == 0 : index == 1;
  if (!info2) {
    mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), w, h, 16, format_.avgTimePerFrame);
    return mt.IsValid() ? S_OK : E_OUTOFMEMORY;
  }
  mt.Clear();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_YUY2;
  mt.formattype = FORMAT_VideoInfo2;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = image;
  auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormat(sizeof(VIDEOINFOHEADER2)));
  if (!v) return E_OUTOFMEMORY;
  v->rcSource = v->rcTarget = {0, 0, w, h};
  v->AvgTimePerFrame = format_.avgTimePerFrame;
  // Bits per picture times pictures per second: 829440 bytes at a frame time of 400000 (25 a
  // second) gives 165888000. The test also avoids a division by zero.
  if (format_.avgTimePerFrame > 0)
    v->dwBitRate = static_cast<DWORD>(static_cast<double>(image) * 8.0 * 1e7 / static_cast<double>(format_.avgTimePerFrame));
  if (format_.interlaced)
    v->dwInterlaceFlags = AMINTERLACE_IsInterlaced | (format_.topFieldFirst ? AMINTERLACE_Field1First : 0);
  // With no aspect ratio given, the picture's own size stands in, which means square pixels.
  v->dwPictAspectRatioX = format_.aspectX ? format_.aspectX : static_cast<DWORD>(w);
  v->dwPictAspectRatioY = format_.aspectY ? format_.aspectY : static_cast<DWORD>(h);
  v->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  v->bmiHeader.biWidth = w;
  v->bmiHeader.biHeight = h;
  v->bmiHeader.biPlanes = 1;
  v->bmiHeader.biBitCount = 16;
  v->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
  v->bmiHeader.biSizeImage = image;
  return S_OK;
}

void VideoDecoderFilter::DeliverPicture(const uint8_t* yuy2, int stride, int width, int height, REFERENCE_TIME start) {
  // The output's size is fixed by its connection; a picture of another size cannot be shown.
  if (width != format_.width || height != format_.height) {
    ++dropped_;
    return;
  }
  // After a jump the source starts at the sync point before the target: a picture it sent
  // without a time cannot be placed yet, and pictures that end before the segment starts
  // were decoded only to reach the target. Neither may be shown.
  if (start == kNoTime && !haveLast_ && SegmentStart() > 0) return;
  // An untimed picture follows the last one: after a start of 800000 with a period of 400000 it
  // gets 1200000.
  if (start == kNoTime) start = haveLast_ ? lastStart_ + FramePeriod() : 0;
  // Recorded before the test below, so pictures dropped there still move the time on for untimed
  // ones after them.
  haveLast_ = true;
  lastStart_ = start;
  // With a period of 400000, a start of -400000 ends at 0 and is dropped, while -200000 ends at
  // 200000 and goes out.
  if (start < 0 && start + FramePeriod() <= 0) return;
  const size_t row = static_cast<size_t>(width) * 2;
  const uint8_t* data = yuy2;
  // Padding between rows is left out: at width 720 a stride of 1472 carries 32 extra bytes a row.
  // With a stride of 1440 the decoder's buffer is passed on without this copy.
  if (static_cast<size_t>(stride) != row) {
    packed_.resize(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) std::memcpy(packed_.data() + row * y, yuy2 + static_cast<size_t>(stride) * y, row);
    data = packed_.data();
  }
  DeliverOutput(data, row * static_cast<size_t>(height), start, start + FramePeriod());
}

}  // namespace kcodecs
