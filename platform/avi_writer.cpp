/*
 * Turns typed media chunks into an AVI byte stream that is appended to and patched in place. Begin
 * lays out a header of fixed size, WriteChunk appends data and keeps an index entry for it in
 * memory, and FlushStdIndexes later writes those entries out and records where they went.
 * RewriteHeader then overwrites the header fields that depend on the totals, without moving
 * anything. Appends go through Put, which advances end_, and the position of each chunk, index and
 * part is taken from end_. Begin must succeed before chunks are written, and Finish ends the
 * session. Nothing here locks, so callers have to serialise their calls.
 */
#include "avi_writer.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>

namespace kplat {
namespace {

using namespace avi;

// Begin writes these slots as zeros, so a super index can grow without moving any later byte of
// the file.
constexpr uint32_t kSuperCap = 4096;           // super index entries reserved per stream
constexpr uint64_t kPartLimit = 1ull << 30;    // a RIFF part stays below 1 GiB

struct ChunkHeader {
  uint32_t id, size;
};

void Append(std::vector<uint8_t>& v, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}
void Append32(std::vector<uint8_t>& v, uint32_t x) { Append(v, &x, 4); }

// Stream 0 with 'd', 'c' gives "00dc" and stream 12 with 'w', 'b' gives "12wb". Two digits keep
// the ids distinct for streams 0 to 99.
uint32_t TwoDigits(int n, char c, char d) {
  return FourCc(static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10), c, d);
}

// Returns a pointer into mt's own format block, valid only as long as that block. size runs from
// the bitmap header to the end of the block, so a colour table or codec data behind the header is
// included and ends up in 'strf'. On null the outputs are left untouched.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& mt, uint32_t* size, REFERENCE_TIME* avg) {
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
    auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    *size = mt.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader);
    *avg = v->AvgTimePerFrame;
    return &v->bmiHeader;
  }
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat) {
    auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    *size = mt.cbFormat - offsetof(VIDEOINFOHEADER2, bmiHeader);
    *avg = v->AvgTimePerFrame;
    return &v->bmiHeader;
  }
  return nullptr;
}

// The last two bytes of WAVEFORMATEX, cbSize, may be missing, so a 16-byte PCM format passes. A
// zero byte rate or block size is refused because both become divisors later.
const WAVEFORMATEX* AudioFormat(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) - 2 || !mt.pbFormat) return nullptr;
  auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  return w->nAvgBytesPerSec && w->nBlockAlign ? w : nullptr;
}

}  // namespace

bool AviWriter::CanWrite(const AM_MEDIA_TYPE& mt) {
  uint32_t size = 0;
  REFERENCE_TIME avg = 0;
  if (mt.majortype == MEDIATYPE_Video) {
    const BITMAPINFOHEADER* b = VideoHeader(mt, &size, &avg);
    // A negative height marks a top-down picture and is accepted; Begin stores its absolute value.
    return b && b->biWidth > 0 && b->biHeight != 0 && size >= sizeof(BITMAPINFOHEADER);
  }
  if (mt.majortype == MEDIATYPE_Audio) return AudioFormat(mt) != nullptr;
  return false;
}

HRESULT AviWriter::Put(const void* data, uint32_t size) {
  if (size == 0) return S_OK;
  ULONG written = 0;
  HRESULT hr = out_->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  // A short write counts as a full medium, and end_ moves only when all the bytes were taken.
  if (written != size) return STG_E_MEDIUMFULL;
  end_ += size;
  return S_OK;
}

HRESULT AviWriter::PutAt(uint64_t pos, const void* data, uint32_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(pos);
  HRESULT hr = out_->Seek(to, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) {
    ULONG written = 0;
    hr = out_->Write(data, size, &written);
    if (SUCCEEDED(hr) && written != size) hr = STG_E_MEDIUMFULL;
  }
  // Go back to the end even after a failed write, because Put writes at the stream's current
  // position and would otherwise append into the header. An error of the write wins over one of
  // this seek.
  to.QuadPart = static_cast<LONGLONG>(end_);
  HRESULT back = out_->Seek(to, STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : back;
}

// Builds the whole header in memory and writes it with one Put at file offset 0, so the positions
// noted on the way are offsets in h and in the file alike. out is kept as a plain pointer without
// a reference and must outlive the session. An unsupported type fails before anything is written.
HRESULT AviWriter::Begin(IStream* out, const std::vector<dsk::MediaType>& types, bool compatIndex,
                         bool interleaved) {
  *this = AviWriter{};
  out_ = out;
  compat_ = compatIndex;
  interleaved_ = interleaved;
  LARGE_INTEGER zero{};
  HRESULT hr = out_->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;

  std::vector<uint8_t> h;
  Append32(h, kRiff);
  Append32(h, 0);
  Append32(h, kAvi);
  const size_t hdrlPos = h.size();
  Append32(h, kList);
  Append32(h, 0);
  Append32(h, kHdrl);
  Append32(h, kAvih);
  Append32(h, sizeof(MainHeader));
  avihPos_ = h.size();
  MainHeader avih{};
  Append(h, &avih, sizeof(avih));
  for (size_t i = 0; i < types.size(); ++i) {
    Stream s;
    s.mt = types[i];
    const int n = static_cast<int>(i);
    std::vector<uint8_t> strf;
    uint32_t fsize = 0;
    REFERENCE_TIME avg = 0;
    if (const BITMAPINFOHEADER* b = VideoHeader(s.mt, &fsize, &avg)) {
      s.video = true;
      s.chunkId = TwoDigits(n, 'd', b->biCompression == BI_RGB ? 'b' : 'c');
      // Without a frame time, assume about 29.97 frames a second.
      if (avg <= 0) avg = 333667;
      // Rate over scale is frames per second, reduced by the common divisor: 400000 gives g =
      // 400000, scale 1 and rate 25.
      const uint64_t g = std::gcd(static_cast<uint64_t>(avg), uint64_t{10000000});
      s.strh.type = kVids;
      s.strh.handler = b->biCompression == BI_RGB ? FourCc('D', 'I', 'B', ' ') : b->biCompression;
      s.strh.scale = static_cast<uint32_t>(avg / g);
      s.strh.rate = static_cast<uint32_t>(10000000 / g);
      s.strh.right = static_cast<int16_t>(b->biWidth);
      s.strh.bottom = static_cast<int16_t>(b->biHeight < 0 ? -b->biHeight : b->biHeight);
      s.strh.quality = 0xffffffff;
      Append(strf, b, fsize);
    } else if (const WAVEFORMATEX* w = AudioFormat(s.mt)) {
      s.chunkId = TwoDigits(n, 'w', 'b');
      s.strh.type = kAuds;
      // Here rate over scale is blocks per second: a block size of 4 and 192000 bytes per second
      // give 48000.
      s.strh.scale = w->nBlockAlign;
      s.strh.rate = w->nAvgBytesPerSec;
      s.strh.sampleSize = w->nBlockAlign;
      s.strh.quality = 0xffffffff;
      Append(strf, w, std::max<uint32_t>(s.mt.cbFormat, sizeof(WAVEFORMATEX) - 2));
    } else {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    s.ixId = FourCc('i', 'x', static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10));
    // RIFF chunks start at even offsets. The pad byte goes in before the sizes below are computed,
    // so they count it.
    if (strf.size() & 1) strf.push_back(0);
    const uint32_t indxSize = sizeof(SuperIndexHeader) + kSuperCap * sizeof(SuperIndexEntry);
    // The 'strl' tag, then an 8-byte chunk header and a body each for strh, strf and indx. The
    // list's own 8-byte header is not counted.
    const uint32_t strlSize = 4 + 8 + sizeof(StreamHeader) + 8 + static_cast<uint32_t>(strf.size()) + 8 + indxSize;
    Append32(h, kList);
    Append32(h, strlSize);
    Append32(h, kStrl);
    Append32(h, kStrh);
    Append32(h, sizeof(StreamHeader));
    s.strhPos = h.size();
    Append(h, &s.strh, sizeof(s.strh));
    Append32(h, kStrf);
    Append32(h, static_cast<uint32_t>(strf.size()));
    Append(h, strf.data(), strf.size());
    Append32(h, kIndx);
    Append32(h, indxSize);
    s.indxPos = h.size();
    SuperIndexHeader ih{4, 0, kIndexOfIndexes, 0, s.chunkId, {0, 0, 0}};
    Append(h, &ih, sizeof(ih));
    h.resize(h.size() + kSuperCap * sizeof(SuperIndexEntry), 0);
    streams_.push_back(std::move(s));
  }
  Append32(h, kList);
  // The 'odml' tag, the 'dmlh' chunk header and its 248-byte body, 260 bytes together.
  Append32(h, 4 + 8 + 248);
  Append32(h, kOdml);
  Append32(h, kDmlh);
  Append32(h, 248);
  dmlhPos_ = h.size();
  h.resize(h.size() + 248, 0);
  const uint32_t hdrlSize = static_cast<uint32_t>(h.size() - hdrlPos - 8);
  std::memcpy(&h[hdrlPos + 4], &hdrlSize, 4);
  moviPos_ = h.size();
  firstMoviPos_ = moviPos_;
  Append32(h, kList);
  Append32(h, 4);
  Append32(h, kMovi);
  riffPos_ = 0;
  parts_ = 1;
  partOpen_ = true;
  hr = Put(h.data(), static_cast<uint32_t>(h.size()));
  if (FAILED(hr)) return hr;
  // Fills in the RIFF size left at zero above, so the file is consistent before the first chunk
  // arrives.
  return RewriteHeader();
}

// Counts in the stream's own units: one per video frame, whole blocks for audio, so 4096 bytes
// with a block size of 4 count as 1024.
uint64_t AviWriter::ChunkDuration(const Stream& s, uint32_t size) const {
  return s.video ? 1 : (s.strh.sampleSize ? size / s.strh.sampleSize : 1);
}

HRESULT AviWriter::WriteChunk(int index, const BYTE* data, uint32_t size, bool key) {
  if (!out_ || index < 0 || index >= static_cast<int>(streams_.size())) return E_UNEXPECTED;
  // Room the part still needs for its indexes, each with one entry more than now, so that closing
  // it after this chunk stays below the limit too.
  uint64_t reserve = 0;
  for (const Stream& s : streams_) reserve += 8 + sizeof(StdIndexHeader) + 8 * (s.pending.size() + 1);
  if (parts_ == 1 && compat_) reserve += 8 + sizeof(Idx1Entry) * (idx1_.size() + 1);
  // 12 bytes are just the 'movi' list header. A part holding nothing else is not closed, so an
  // oversized chunk is written into it instead of leaving an empty part behind.
  if (end_ - riffPos_ + 8 + size + reserve > kPartLimit && end_ - moviPos_ > 12) {
    HRESULT hr = ClosePart();
    if (SUCCEEDED(hr)) hr = BeginPart();
    if (FAILED(hr)) return hr;
  }
  Stream& s = streams_[index];
  const uint64_t pos = end_;
  const ChunkHeader ch{s.chunkId, size};
  HRESULT hr = Put(&ch, sizeof(ch));
  if (SUCCEEDED(hr)) hr = Put(data, size);
  if (SUCCEEDED(hr) && (size & 1)) {
    const uint8_t pad = 0;
    hr = Put(&pad, 1);
  }
  if (FAILED(hr)) return hr;
  // The entry points at the data, 8 bytes past the chunk header, counted from the start of the
  // RIFF part. The top bit of the size marks a chunk that is not a key frame.
  s.pending.push_back({static_cast<uint32_t>(pos + 8 - riffPos_), size | (key ? 0u : 0x80000000u)});
  s.pendingDuration += ChunkDuration(s, size);
  if (parts_ == 1) {
    ++s.firstRiffChunks;
    // idx1 counts from the 'movi' tag to the chunk header instead, so the first chunk, at moviPos_
    // + 12, gets offset 4.
    if (compat_)
      idx1_.push_back({s.chunkId, key ? kIdx1KeyFrame : 0u, static_cast<uint32_t>(pos - (moviPos_ + 8)), size});
  }
  ++s.chunks;
  s.bytes += size;
  s.maxChunk = std::max(s.maxChunk, size);
  return S_OK;
}

// Writes one index chunk per stream into the open 'movi' list and adds its position to the super
// index. Entries leave memory only after they were written. It has to run before RewriteHeader,
// which stores the super indexes.
HRESULT AviWriter::FlushStdIndexes() {
  for (Stream& s : streams_) {
    if (s.pending.empty()) continue;
    if (s.super.size() >= kSuperCap) continue;  // no room left: kept for the part's end
    const uint32_t n = static_cast<uint32_t>(s.pending.size());
    const uint32_t body = sizeof(StdIndexHeader) + n * sizeof(StdIndexEntry);
    const uint64_t pos = end_;
    const ChunkHeader ch{s.ixId, body};
    // riffPos_ is the base of the offsets noted in WriteChunk, so pending entries must be flushed
    // before BeginPart moves it.
    const StdIndexHeader ih{2, 0, kIndexOfChunks, n, s.chunkId, riffPos_, 0};
    HRESULT hr = Put(&ch, sizeof(ch));
    if (SUCCEEDED(hr)) hr = Put(&ih, sizeof(ih));
    if (SUCCEEDED(hr)) hr = Put(s.pending.data(), n * sizeof(StdIndexEntry));
    if (FAILED(hr)) return hr;
    s.super.push_back({pos, 8 + body, static_cast<uint32_t>(s.pendingDuration)});
    s.pending.clear();
    s.pendingDuration = 0;
  }
  return S_OK;
}

// Recomputes the fields from the running counters and patches them, so it can be called
// repeatedly.
HRESULT AviWriter::RewriteHeader() {
  const Stream* video = nullptr;
  for (const Stream& s : streams_)
    if (s.video) {
      video = &s;
      break;
    }
  MainHeader avih{};
  uint32_t maxChunk = 0;
  double bytesPerSec = 0;
  for (const Stream& s : streams_) {
    maxChunk = std::max(maxChunk, s.maxChunk);
    // For video this is the worst case, every frame as large as the largest. For audio it comes
    // out as the byte rate: 4 * 192000 / 4 = 192000.
    if (s.strh.scale) bytesPerSec += static_cast<double>(s.video ? s.maxChunk : s.strh.sampleSize) * s.strh.rate / s.strh.scale;
  }
  if (video) {
    avih.microSecPerFrame = static_cast<uint32_t>(uint64_t{1000000} * video->strh.scale / std::max(1u, video->strh.rate));
    // The main header counts the first part's frames only; the total over all parts goes into
    // 'dmlh' below.
    avih.totalFrames = static_cast<uint32_t>(video->firstRiffChunks);
    avih.width = static_cast<uint32_t>(video->strh.right);
    avih.height = static_cast<uint32_t>(video->strh.bottom);
  }
  avih.maxBytesPerSec = static_cast<uint32_t>(std::min(bytesPerSec, 4e9));
  avih.flags = kAvifHasIndex | kAvifTrustCkType | (interleaved_ ? kAvifIsInterleaved : 0u);
  avih.streams = static_cast<uint32_t>(streams_.size());
  avih.suggestedBufferSize = maxChunk + 8;
  HRESULT hr = PutAt(avihPos_, &avih, sizeof(avih));
  for (Stream& s : streams_) {
    if (FAILED(hr)) return hr;
    s.strh.length = static_cast<uint32_t>(s.video ? s.chunks : s.bytes / std::max(1u, s.strh.sampleSize));
    s.strh.suggestedBufferSize = s.maxChunk;
    hr = PutAt(s.strhPos, &s.strh, sizeof(s.strh));
    if (FAILED(hr)) return hr;
    const SuperIndexHeader ih{4, 0, kIndexOfIndexes, static_cast<uint32_t>(s.super.size()), s.chunkId, {0, 0, 0}};
    std::vector<uint8_t> indx;
    Append(indx, &ih, sizeof(ih));
    Append(indx, s.super.data(), s.super.size() * sizeof(SuperIndexEntry));
    hr = PutAt(s.indxPos, indx.data(), static_cast<uint32_t>(indx.size()));
  }
  if (FAILED(hr)) return hr;
  const uint32_t total = video ? static_cast<uint32_t>(video->chunks) : 0;
  hr = PutAt(dmlhPos_, &total, 4);
  if (FAILED(hr)) return hr;
  // A closed part has its final sizes already. Taking them from end_ again would count idx1, which
  // lies behind the 'movi' list, as part of that list.
  if (!partOpen_) return S_OK;
  // Sizes of the open part, so that it reads as complete up to here.
  const uint32_t moviSize = static_cast<uint32_t>(end_ - moviPos_ - 8);
  const uint32_t riffSize = static_cast<uint32_t>(end_ - riffPos_ - 8);
  hr = PutAt(moviPos_ + 4, &moviSize, 4);
  if (SUCCEEDED(hr)) hr = PutAt(riffPos_ + 4, &riffSize, 4);
  return hr;
}

HRESULT AviWriter::Checkpoint() {
  if (!out_) return S_OK;
  HRESULT hr = FlushStdIndexes();
  return SUCCEEDED(hr) ? RewriteHeader() : hr;
}

// The interval doubles with each eighth of the super index used: 1 s below 512 entries, 2 s from
// 512, and 128 s from 3584 on. The fullest stream decides.
DWORD AviWriter::CheckpointIntervalMs() const {
  size_t used = 0;
  for (const Stream& s : streams_) used = std::max(used, s.super.size());
  const size_t shift = std::min<size_t>(7, used * 8 / kSuperCap);
  return 1000u << shift;
}

// The order matters. The standard indexes belong inside 'movi' and so come before its size is
// taken; idx1 follows that list but lies inside the RIFF part, so it is written between the two
// sizes.
HRESULT AviWriter::ClosePart() {
  HRESULT hr = FlushStdIndexes();
  if (FAILED(hr)) return hr;
  const uint32_t moviSize = static_cast<uint32_t>(end_ - moviPos_ - 8);
  hr = PutAt(moviPos_ + 4, &moviSize, 4);
  if (FAILED(hr)) return hr;
  if (parts_ == 1 && compat_ && !idx1Written_) {
    const ChunkHeader ch{kIdx1, static_cast<uint32_t>(idx1_.size() * sizeof(Idx1Entry))};
    hr = Put(&ch, sizeof(ch));
    if (SUCCEEDED(hr)) hr = Put(idx1_.data(), ch.size);
    if (FAILED(hr)) return hr;
    idx1Written_ = true;
    idx1_.clear();
    idx1_.shrink_to_fit();
  }
  const uint32_t riffSize = static_cast<uint32_t>(end_ - riffPos_ - 8);
  partOpen_ = false;
  return PutAt(riffPos_ + 4, &riffSize, 4);
}

HRESULT AviWriter::BeginPart() {
  riffPos_ = end_;
  // The RIFF header and its form type take 12 bytes, and the LIST header follows. Both positions
  // must be set before Put moves end_.
  moviPos_ = end_ + 12;
  ++parts_;
  partOpen_ = true;
  const uint32_t h[6] = {kRiff, 4 + 12, kAvix, kList, 4, kMovi};
  return Put(h, sizeof(h));
}

// Ends the session even on failure: out_ is cleared, after which Checkpoint and Finish do nothing
// and WriteChunk fails.
HRESULT AviWriter::Finish(int master, const std::vector<uint64_t>& frameTime) {
  if (!out_) return S_OK;
  HRESULT hr = ClosePart();
  // The video streams' rates follow the master stream's length.
  if (SUCCEEDED(hr) && master >= 0 && master < static_cast<int>(streams_.size())) {
    const Stream& m = streams_[master];
    if (!m.video && m.strh.rate) {
      // 1,920,000 bytes at 192,000 per second give 100,000,000 units, or 10 s. Spread over 250
      // frames that is 400000 per frame, stored as scale 1 and rate 25.
      const uint64_t duration = m.bytes * 10000000ull / m.strh.rate;  // 100 ns
      for (size_t i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        if (!s.video || s.chunks == 0 || duration == 0) continue;
        const uint64_t scale = i < frameTime.size() && frameTime[i] ? frameTime[i] : duration / s.chunks;
        if (scale == 0) continue;
        const uint64_t g = std::gcd(scale, uint64_t{10000000});
        s.strh.scale = static_cast<uint32_t>(scale / g);
        s.strh.rate = static_cast<uint32_t>(10000000 / g);
      }
    }
  }
  // Has to follow the rate changes, since it writes the stream headers.
  if (SUCCEEDED(hr)) hr = RewriteHeader();
  if (SUCCEEDED(hr)) hr = out_->Commit(STGC_DEFAULT);
  out_ = nullptr;
  return hr;
}

}  // namespace kplat
