#include "avc_decoder.h"
#include "factories.h"

#include <vector>

#include "codec_types.h"
#include "codecs.h"

namespace kcodecs {

namespace {

GUID Fourcc(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_YUY2;  // FOURCC GUIDs share every field but the first
  g.Data1 = fourcc;
  return g;
}

bool IsAvc1(const GUID& g) { return g == AvcSubtype() || g == Fourcc(MAKEFOURCC('a', 'v', 'c', '1')); }
bool IsAnnexB(const GUID& g) { return g == Fourcc(MAKEFOURCC('H', '2', '6', '4')) || g == Fourcc(MAKEFOURCC('h', '2', '6', '4')); }

// Parameter sets of an AVC1 format: each behind a 2-byte big-endian length. As Annex B.
std::vector<uint8_t> LengthPrefixedToAnnexB(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t p = 0;
  while (p + 2 <= in.size()) {
    const size_t len = static_cast<size_t>(in[p]) << 8 | in[p + 1];
    p += 2;
    if (len == 0 || len > in.size() - p) break;
    const uint8_t start[] = {0, 0, 0, 1};
    out.insert(out.end(), start, start + 4);
    out.insert(out.end(), in.begin() + static_cast<long>(p), in.begin() + static_cast<long>(p + len));
    p += len;
  }
  return out;
}

}  // namespace

AvcDecoderFilter::AvcDecoderFilter()
    : VideoDecoderFilter(kestrel_codecs::kMp4VideoDecoderClsid, kestrel_codecs::kMp4VideoDecoderInPin,
                         kestrel_codecs::kMp4VideoDecoderOutPin) {}

HRESULT AvcDecoderFilter::CheckInputType(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  CodedVideoFormat f;
  if (!ReadCodedVideoFormat(mt, f)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (IsAvc1(mt.subtype)) {
    // Length-prefixed units need the length size; the format carries it.
    if (mt.formattype != FORMAT_MPEG2Video) return VFW_E_TYPE_NOT_ACCEPTED;
    const DWORD n = f.mpeg2Flags ? f.mpeg2Flags : 4;
    return (n == 1 || n == 2 || n == 4) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return IsAnnexB(mt.subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AvcDecoderFilter::SetInputType(const AM_MEDIA_TYPE& mt) {
  if (!SetCodedFormat(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  coder_ = std::make_unique<kmedia::H264Decoder>();
  coder_->set_sink(this);
  lengthSize_ = 0;
  std::vector<uint8_t> sets = format_.sequenceHeader;
  if (IsAvc1(mt.subtype)) {
    lengthSize_ = format_.mpeg2Flags ? static_cast<int>(format_.mpeg2Flags) : 4;
    sets = LengthPrefixedToAnnexB(sets);
  }
  // Parameter sets that do not parse may still come again in the stream.
  if (!sets.empty()) coder_->decode_annexb(sets, 0);
  return S_OK;
}

void AvcDecoderFilter::Decode(const uint8_t* data, size_t size, const InputTimes& times) {
  if (!coder_) return;
  // Times pass through the decoder untouched; one access unit gives at most one picture.
  const int64_t pts = times.hasStart ? times.start : kNoTime;
  delivered_ = false;
  const kmedia::H264Error e = lengthSize_ ? coder_->decode_length_prefixed({data, size}, lengthSize_, pts)
                                          : coder_->decode_annexb({data, size}, pts);
  if (e != kmedia::H264Error::none && !delivered_) DropPicture();
}

void AvcDecoderFilter::Reset() {
  if (coder_) coder_->reset();
  ResetTimes();
}

bool AvcDecoderFilter::on_frame(const kmedia::Yuy2Frame& frame) {
  delivered_ = true;
  DeliverPicture(frame.data.data(), frame.stride, frame.width, frame.height, frame.pts);
  return true;
}

HRESULT CreateAvcDecoder(REFIID riid, void** ppv) { return AvcDecoderFilter::Create(riid, ppv); }

}  // namespace kcodecs
