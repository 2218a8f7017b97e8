// What the MPEG-2 and H.264 video decoders share: the YUY2 output type of the connected
// picture size, output times (the input's, interpolated by one frame period where a picture
// came without one) and the delivery of a decoded picture.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <vector>

#include "decoder_filter.h"

namespace kcodecs {

// Picture facts of a compressed video type's format block (VIDEOINFOHEADER,
// VIDEOINFOHEADER2 or MPEG2VIDEOINFO); false when it has none or no usable size.
struct CodedVideoFormat {
  LONG width = 0, height = 0;
  REFERENCE_TIME avgTimePerFrame = 0;
  DWORD aspectX = 0, aspectY = 0;
  bool interlaced = false;
  bool topFieldFirst = true;
  // MPEG2VIDEOINFO only: the sequence header bytes and dwFlags.
  std::vector<uint8_t> sequenceHeader;
  DWORD mpeg2Flags = 0;
};
bool ReadCodedVideoFormat(const AM_MEDIA_TYPE& mt, CodedVideoFormat& out);

inline constexpr REFERENCE_TIME kNoTime = INT64_MIN;

class VideoDecoderFilter : public DecoderFilter {
public:
  VideoDecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName);

  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  long OutputBufferSize() override { return static_cast<long>(format_.width) * format_.height * 2; }
  long OutputBufferCount() override { return 4; }

  // Pictures dropped since the filter was created: undecodable, damaged or of another size.
  long DroppedFrames() const { return dropped_; }

protected:
  // Takes the picture facts of the input type; false when there are none.
  bool SetCodedFormat(const AM_MEDIA_TYPE& mt);
  // Delivers one decoded picture; start kNoTime: the picture came without a time.
  void DeliverPicture(const uint8_t* yuy2, int stride, int width, int height, REFERENCE_TIME start);
  void DropPicture() { ++dropped_; }
  // Restart of the time line (after a reset).
  void ResetTimes() { haveLast_ = false; }
  REFERENCE_TIME FramePeriod() const;

  CodedVideoFormat format_;

private:
  std::vector<uint8_t> packed_;
  bool haveLast_ = false;
  REFERENCE_TIME lastStart_ = 0;
  long dropped_ = 0;
};

}  // namespace kcodecs
