#include "mpeg2_decoder.h"
#include "factories.h"

#include <cstring>
#include <vector>

#include "codecs.h"

namespace kcodecs {

namespace {
// The decoder counts in REFERENCE_TIME, shifted so that the times before a seek position
// (negative ones) stay apart from its "no time" (-1).
constexpr int64_t kClock = 10000000;
constexpr int64_t kBias = int64_t{1} << 40;
}  // namespace

Mpeg2DecoderFilter::Mpeg2DecoderFilter()
    : VideoDecoderFilter(kestrel_codecs::kMpegVideoDecoderClsid, kestrel_codecs::kMpegVideoDecoderInPin,
                         kestrel_codecs::kMpegVideoDecoderOutPin) {}

HRESULT Mpeg2DecoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_MPEG2_VIDEO) return VFW_E_TYPE_NOT_ACCEPTED;
  CodedVideoFormat f;
  if (!ReadCodedVideoFormat(mt, f) || f.width > 1920 || f.height > 1088) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT Mpeg2DecoderFilter::SetInputType(const AM_MEDIA_TYPE& mt) {
  if (!SetCodedFormat(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  coder_ = std::make_unique<kmedia::Mpeg2VideoDecoder>();
  coder_->set_clock_rate(kClock);
  Prime();
  return S_OK;
}

// The sequence header of the format lets a stream that starts without one (after a seek into
// a file, say) decode from its first I picture.
void Mpeg2DecoderFilter::Prime() {
  if (format_.sequenceHeader.empty()) return;
  std::vector<uint8_t> bytes = format_.sequenceHeader;
  // A start code after the header makes the decoder take the header's last unit in.
  const uint8_t userData[] = {0, 0, 1, 0xB2};
  bytes.insert(bytes.end(), userData, userData + sizeof userData);
  coder_->decode(bytes, -1, *this);
  coder_->reset();
}

void Mpeg2DecoderFilter::Decode(const uint8_t* data, size_t size, const InputTimes& times) {
  if (!coder_) return;
  const bool timed = times.hasStart && times.start > -kBias && times.start < kBias;
  coder_->decode({data, size}, timed ? times.start + kBias : -1, *this);
}

void Mpeg2DecoderFilter::Drain() {
  if (coder_) coder_->flush(*this);
}

void Mpeg2DecoderFilter::Reset() {
  if (coder_) coder_->reset();
  ResetTimes();
}

bool Mpeg2DecoderFilter::on_frame(const kmedia::DecodedFrame& frame) {
  if (frame.damaged) {
    DropPicture();
    return true;
  }
  if (format_.avgTimePerFrame <= 0 && coder_->frame_rate() > 0)
    format_.avgTimePerFrame = static_cast<REFERENCE_TIME>(kClock / coder_->frame_rate() + 0.5);
  // Far below the bias: the decoder counted from zero, the stream never gave a time.
  const REFERENCE_TIME start = frame.pts >= kBias / 2 ? frame.pts - kBias : kNoTime;
  DeliverPicture(frame.yuy2, static_cast<int>(frame.stride), frame.width, frame.height, start);
  return true;
}

HRESULT CreateMpeg2Decoder(REFIID riid, void** ppv) { return Mpeg2DecoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
