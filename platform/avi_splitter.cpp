/*
 * Feeds the streams found by AviReader to the demultiplexer base class. OpenFile describes each
 * stream as a media type with buffer sizes, StartAt places each stream at a chunk for a given
 * time, and ReadNext hands out chunks one at a time. Both work on next_, the next chunk of each
 * stream, and skip_, the bytes to drop from its front, which are indexed like the reader's
 * streams. OpenFile has to succeed before ReadNext, which uses the reader without checking it.
 */
#include "avi_splitter.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dshowkit/com.h"
#include "dshowkit/media_type.h"

namespace kplat {
namespace {

constexpr long kMaxBuffer = 64 << 20;

GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_PCM;  // {XXXXXXXX-0000-0010-8000-00AA00389B71}
  g.Data1 = fourcc;
  return g;
}

// 16 bits means 5-5-5 here; VideoType changes it to 5-6-5 when the colour masks say so.
GUID RgbSubtype(WORD bits) {
  switch (bits) {
    case 1: return MEDIASUBTYPE_RGB1;
    case 4: return MEDIASUBTYPE_RGB4;
    case 8: return MEDIASUBTYPE_RGB8;
    case 16: return MEDIASUBTYPE_RGB555;
    case 24: return MEDIASUBTYPE_RGB24;
    default: return MEDIASUBTYPE_RGB32;
  }
}

bool VideoType(const AviStream& s, dsk::MediaType& mt) {
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, s.format.data(), sizeof(bih));
  // The whole format body is copied, not just the BITMAPINFOHEADER, so a palette, colour masks or
  // codec data behind it reach the decoder as well.
  const size_t size = sizeof(VIDEOINFOHEADER) - sizeof(BITMAPINFOHEADER) + s.format.size();
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormat(size));
  if (!vih) return false;
  std::memset(vih, 0, size);
  std::memcpy(&vih->bmiHeader, s.format.data(), s.format.size());
  // Frame time in 100 ns units, rounded to nearest: scale 1001 and rate 30000 give 333667.
  vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 * s.header.scale / s.header.rate + 0.5);
  const bool rgb = bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = rgb ? RgbSubtype(bih.biBitCount) : FourccSubtype(bih.biCompression);
  if (rgb && bih.biBitCount == 16 && bih.biCompression == BI_BITFIELDS && s.format.size() >= sizeof(bih) + 12) {
    DWORD green = 0;
    // The masks follow the header as red, green, blue; a green mask of 0x7e0 has six bits.
    std::memcpy(&green, s.format.data() + sizeof(bih) + 4, 4);
    if (green == 0x7e0) mt.subtype = MEDIASUBTYPE_RGB565;
  }
  mt.formattype = FORMAT_VideoInfo;
  // A negative height marks a top-down picture, and the size needs its magnitude.
  const LONG height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  const bool uncompressed = rgb || mt.subtype == MEDIASUBTYPE_YUY2 || mt.subtype == MEDIASUBTYPE_UYVY;
  mt.bFixedSizeSamples = uncompressed;
  mt.bTemporalCompression = !uncompressed;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, thus
  // 16 bytes per row.
  mt.lSampleSize = uncompressed ? (bih.biSizeImage ? bih.biSizeImage : ((bih.biWidth * bih.biBitCount + 31) / 32) * 4 * height) : 0;
  if (uncompressed && !vih->bmiHeader.biSizeImage) vih->bmiHeader.biSizeImage = mt.lSampleSize;
  return true;
}

bool AudioType(const AviStream& s, dsk::MediaType& mt) {
  // The stored format may be as short as 14 bytes; the block is enlarged to a full WAVEFORMATEX
  // and the missing fields stay zero.
  const size_t size = std::max(s.format.size(), sizeof(WAVEFORMATEX));
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormat(size));
  if (!wf) return false;
  std::memset(wf, 0, size);
  std::memcpy(wf, s.format.data(), s.format.size());
  if (s.format.size() < sizeof(WAVEFORMATEX)) wf->cbSize = 0;
  else wf->cbSize = static_cast<WORD>(std::min<size_t>(wf->cbSize, size - sizeof(WAVEFORMATEX)));
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = FourccSubtype(wf->wFormatTag);
  if (wf->wFormatTag == WAVE_FORMAT_EXTENSIBLE && size >= sizeof(WAVEFORMATEXTENSIBLE))
    mt.subtype = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(wf)->SubFormat;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = wf->wFormatTag == WAVE_FORMAT_PCM;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = wf->nBlockAlign ? wf->nBlockAlign : 1;
  return true;
}

bool IsAudio(const AviStream& s) { return s.header.type == avi::kAuds; }

DWORD AvgBytesPerSec(const AviStream& s) {
  return s.format.size() >= 12 ? reinterpret_cast<const WAVEFORMATEX*>(s.format.data())->nAvgBytesPerSec : 0;
}

// Audio timed by bytes unless it is variable-rate (a sample size of 0 counts chunks).
bool TimedByBytes(const AviStream& s) { return IsAudio(s) && s.header.sampleSize != 0 && AvgBytesPerSec(s) > 0; }

}  // namespace

AviSplitter::AviSplitter() : PullDemux(CLSID_AviSplitter) {}

HRESULT AviSplitter::Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AviSplitter>(riid, ppv); }

// Start time of chunk i in 100 ns units. By bytes, 88200 bytes before the chunk at 176400 bytes
// per second give 5000000, half a second. In that case i must be an existing chunk; otherwise the
// time is computed from i alone, so ChunkStop may ask for one past the last.
REFERENCE_TIME AviSplitter::ChunkStart(const AviStream& s, size_t i) const {
  if (TimedByBytes(s)) return static_cast<REFERENCE_TIME>(s.bytesBefore[i] * 10000000ull / AvgBytesPerSec(s));
  return static_cast<REFERENCE_TIME>((s.header.start + i) * 10000000.0 * s.header.scale / s.header.rate);
}

REFERENCE_TIME AviSplitter::ChunkStop(const AviStream& s, size_t i) const {
  if (TimedByBytes(s))
    return static_cast<REFERENCE_TIME>((s.bytesBefore[i] + s.chunks[i].size) * 10000000ull / AvgBytesPerSec(s));
  return ChunkStart(s, i + 1);
}

HRESULT AviSplitter::OpenFile(dsk::AsyncSource& source, std::vector<dsk::DemuxStream>& streams,
                              REFERENCE_TIME& duration) {
  auto reader = std::make_unique<AviReader>();
  if (!reader->Open(source)) return VFW_E_TYPE_NOT_ACCEPTED;
  duration = 0;
  for (const AviStream& s : reader->Streams()) {
    dsk::DemuxStream d;
    wchar_t name[32];
    swprintf(name, 32, L"Stream %02d", s.number);
    d.pinName = name;
    if (!(IsAudio(s) ? AudioType(s, d.type) : VideoType(s, d.type))) return E_OUTOFMEMORY;
    // The largest chunk; the header's suggestion only sizes a stream with none (it may be anything).
    uint32_t largest = s.chunks.empty() ? std::min<uint32_t>(s.header.suggestedBufferSize, 1u << 20) : 0;
    for (const AviChunk& c : s.chunks) largest = std::max(largest, c.size);
    // At least 4096 bytes and at most kMaxBuffer, whatever the chunks say.
    d.bufferSize = std::clamp<long>(static_cast<long>(std::min<uint32_t>(largest, kMaxBuffer)), 4096, kMaxBuffer);
    d.buffers = IsAudio(s) ? 16 : 8;
    streams.push_back(std::move(d));
    if (!s.chunks.empty()) duration = std::max(duration, ChunkStop(s, s.chunks.size() - 1));
  }
  // Members are set only once all streams have been described, so a failed open leaves them as
  // they were.
  source_ = &source;
  reader_ = std::move(reader);
  next_.assign(streams.size(), 0);
  skip_.assign(streams.size(), 0);
  return S_OK;
}

void AviSplitter::CloseFile() {
  reader_.reset();
  source_ = nullptr;
  next_.clear();
  skip_.clear();
}

// Sets next_ and skip_ for each stream independently; the streams may therefore begin at different
// times, video at or before the position on a key frame where one exists.
bool AviSplitter::StartAt(REFERENCE_TIME position) {
  if (!reader_) return false;
  auto& streams = reader_->Streams();
  for (size_t k = 0; k < streams.size(); ++k) {
    const AviStream& s = streams[k];
    // The last chunk starting at or before the position; video goes back to its key frame.
    size_t lo = 0, hi = s.chunks.size();
    // On exit lo is the number of chunks starting at or before the position. With frames of 400000
    // and position 1000000, the starts 0, 400000 and 800000 qualify, so lo is 3 and chunk 2 is
    // chosen.
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (ChunkStart(s, mid) <= position) lo = mid + 1;
      else hi = mid;
    }
    size_t i = lo ? lo - 1 : 0;
    if (!IsAudio(s))
      while (i > 0 && !s.chunks[i].key) --i;
    next_[k] = i;
    skip_[k] = 0;
    // Sound timed by bytes starts at the byte of the position, on a block boundary.
    if (TimedByBytes(s) && i < s.chunks.size() && position > 0) {
      const WORD align = std::max<WORD>(1, reinterpret_cast<const WAVEFORMATEX*>(s.format.data())->nBlockAlign);
      // Dividing and multiplying by align rounds down to a whole block: position 12345 at 176400
      // bytes per second is byte 217, which becomes 216 with blocks of 4.
      const uint64_t byte = static_cast<uint64_t>(position) * AvgBytesPerSec(s) / 10000000ull / align * align;
      // Rounding can land before the chunk, and then nothing is skipped. Past the end of the
      // sound, the skip is limited to the size of the last chunk.
      if (byte > s.bytesBefore[i]) skip_[k] = static_cast<uint32_t>(std::min<uint64_t>(byte - s.bytesBefore[i], s.chunks[i].size));
    }
  }
  return true;
}

dsk::DemuxRead AviSplitter::ReadNext(dsk::DemuxSample& sample) {
  auto& streams = reader_->Streams();
  // In file order, as the chunks are interleaved.
  int best = -1;
  for (size_t k = 0; k < streams.size(); ++k) {
    if (next_[k] >= streams[k].chunks.size()) continue;
    if (best < 0 || streams[k].chunks[next_[k]].offset < streams[best].chunks[next_[best]].offset)
      best = static_cast<int>(k);
  }
  if (best < 0) return dsk::DemuxRead::end;
  const AviStream& s = streams[best];
  // Advanced before the read, so a chunk that fails to load is not tried again by the next call.
  const size_t i = next_[best]++;
  const AviChunk& c = s.chunks[i];
  const uint32_t skip = skip_[best];
  // The skip applies only to the first chunk after a seek.
  skip_[best] = 0;
  sample.stream = best;
  sample.data.resize(c.size - skip);
  size_t got = 0;
  // When the whole chunk is skipped there is nothing to read, and an empty sample with equal start
  // and stop goes out.
  if (c.size > skip && (!source_->Read(c.offset + skip, sample.data.data(), c.size - skip, got) || got != c.size - skip))
    return dsk::DemuxRead::failed;
  sample.timed = true;
  // The start moves forward by the skipped bytes, while the stop stays that of the full chunk.
  sample.start = skip ? static_cast<REFERENCE_TIME>((s.bytesBefore[i] + skip) * 10000000ull / AvgBytesPerSec(s))
                      : ChunkStart(s, i);
  sample.hasStop = true;
  sample.stop = ChunkStop(s, i);
  sample.sync = c.key;
  return dsk::DemuxRead::sample;
}

}  // namespace kplat
