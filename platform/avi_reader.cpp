/*
 * Builds the list of playable streams of an AVI file, each with its format and the place, size and
 * key flag of its chunks. Open walks the RIFF parts to collect the stream headers, the ranges of
 * the 'movi' lists and the place of idx1. It then takes the chunk lists from the first source that
 * yields a chunk: the OpenDML indexes, idx1, or a walk over the data itself. Finish comes last
 * because its running byte totals need the completed lists. The source is held by pointer and not
 * owned.
 */
#include "avi_reader.h"

#include <algorithm>
#include <cstring>

namespace kplat {
namespace {

constexpr uint32_t kRec = avi::FourCc('r', 'e', 'c', ' ');
constexpr size_t kMaxIndexEntries = 1u << 22;  // per index: a bound against damaged sizes

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// A short read counts as a failure, just like an error from the source.
bool AviReader::ReadAt(uint64_t offset, void* data, size_t size) {
  size_t got = 0;
  return source_->Read(offset, static_cast<uint8_t*>(data), size, got) && got == size;
}

// Maps a chunk id to an index in streams_, or -1. The first two characters are the decimal stream
// number and sit in the low bytes: "01wb" gives 1. Index and number differ once a stream has been
// rejected: without stream 0, number 1 is found at index 0. Ids such as "ix00" fail the digit
// test.
int AviReader::StreamFor(uint32_t chunkId) const {
  const uint8_t a = chunkId & 0xff, b = (chunkId >> 8) & 0xff;
  if (!Digit(a) || !Digit(b)) return -1;
  const int n = (a - '0') * 10 + (b - '0');
  for (size_t i = 0; i < streams_.size(); ++i)
    if (streams_[i].number == n) return static_cast<int>(i);
  return -1;
}

bool AviReader::Open(dsk::AsyncSource& source) {
  source_ = &source;
  size_ = source.Size();
  uint32_t head[3];
  if (!ReadAt(0, head, sizeof(head)) || head[0] != avi::kRiff || head[2] != avi::kAvi) return false;
  bool haveHeader = false;
  // Top level: RIFF parts one after another. Sizes of a part cut off mid-write may run past
  // the end (or be stale): clamp them to the file.
  uint64_t part = 0;
  while (part + 12 <= size_) {
    uint32_t h[3];
    if (!ReadAt(part, h, sizeof(h))) break;
    if (h[0] != avi::kRiff || (h[2] != avi::kAvi && h[2] != avi::kAvix)) break;
    // The RIFF size leaves out the 8 bytes of id and size, and an odd size is followed by a pad
    // byte.
    const uint64_t partEnd = std::min<uint64_t>(size_, part + 8 + h[1] + (h[1] & 1));
    uint64_t at = part + 12;
    while (at + 8 <= partEnd) {
      uint32_t ck[3] = {};
      if (!ReadAt(at, ck, 8)) break;
      const uint64_t body = at + 8;
      const uint64_t end = std::min<uint64_t>(partEnd, body + ck[1]);
      if (ck[0] == avi::kList && at + 12 <= partEnd) {
        ReadAt(at + 8, &ck[2], 4);
        if (ck[2] == avi::kHdrl && h[2] == avi::kAvi) haveHeader = ParseHeaderList(body + 4, end);
        else if (ck[2] == avi::kMovi) movi_.push_back({body + 4, end});
      } else if (ck[0] == avi::kIdx1 && h[2] == avi::kAvi) {
        idx1_ = body;
        idx1Size_ = end - body;
      }
      if (ck[1] == 0 && ck[0] == avi::kList) break;  // a list never written out: nothing follows
      at = body + ck[1] + (ck[1] & 1);
    }
    // With a size of 0 there is no telling where a next part would begin, so the walk ends here.
    if (h[1] == 0 || part + 8 + h[1] >= size_) break;
    part += 8 + h[1] + (h[1] & 1);
  }
  if (!haveHeader || streams_.empty()) return false;
  // A loader that returns false has added no chunks, so the next one starts from empty lists and
  // cannot duplicate entries.
  if (LoadOpenDml()) indexKind_ = AviIndexKind::openDml;
  else if (LoadIdx1()) indexKind_ = AviIndexKind::idx1;
  else if (Scan()) indexKind_ = AviIndexKind::scanned;
  else return false;
  Finish();
  return true;
}

bool AviReader::ParseHeaderList(uint64_t begin, uint64_t end) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    uint32_t ck[3] = {};
    if (!ReadAt(at, ck, 8)) return false;
    if (ck[0] == avi::kList && at + 12 <= end && ReadAt(at + 8, &ck[2], 4) && ck[2] == avi::kStrl)
      ParseStreamList(at + 12, std::min<uint64_t>(end, at + 8 + ck[1]));
    at += 8 + ck[1] + (ck[1] & 1);
  }
  return true;
}

// Reads one 'strl' list and keeps the stream only if it is video or audio with a usable header and
// format. The size checks here (a full BITMAPINFOHEADER, or 14 bytes for audio) and the nonzero
// rate and scale are what the splitter's casts and divisions rely on.
bool AviReader::ParseStreamList(uint64_t begin, uint64_t end) {
  AviStream s;
  s.number = static_cast<int>(skipped_);
  bool haveHeader = false, haveFormat = false;
  uint64_t at = begin;
  while (at + 8 <= end) {
    uint32_t ck[2];
    if (!ReadAt(at, ck, 8)) break;
    const uint64_t body = at + 8;
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(ck[1], end - body));
    if (ck[0] == avi::kStrh && size >= 48) {
      // A header shorter than the structure is accepted from 48 bytes on; the fields beyond it
      // keep their initial values.
      const size_t n = std::min<size_t>(size, sizeof(s.header));
      haveHeader = ReadAt(body, &s.header, n);
    } else if (ck[0] == avi::kStrf && size > 0 && size < (1u << 20)) {
      s.format.resize(size);
      haveFormat = ReadAt(body, s.format.data(), size);
    } else if (ck[0] == avi::kIndx && size >= sizeof(avi::SuperIndexHeader)) {
      s.superIndex = body;
      s.superIndexSize = size;
    }
    at = body + ck[1] + (ck[1] & 1);
  }
  // Counted for rejected streams too, because chunk ids number the streams by their place in the
  // header.
  ++skipped_;
  const bool video = s.header.type == avi::kVids && s.format.size() >= sizeof(BITMAPINFOHEADER);
  const bool audio = s.header.type == avi::kAuds && s.format.size() >= 14;
  if (!haveHeader || !haveFormat || !(video || audio) || s.header.rate == 0 || s.header.scale == 0) return false;
  streams_.push_back(std::move(s));
  return true;
}

bool AviReader::LoadStdIndex(AviStream& s, uint64_t offset, uint32_t size) {
  avi::StdIndexHeader h;
  if (size < sizeof(h) || !ReadAt(offset, &h, sizeof(h))) return false;
  if (h.indexType != avi::kIndexOfChunks || h.longsPerEntry != 2) return false;
  // The entry count is cut to what the index body can hold, so a damaged count cannot cause a huge
  // allocation or a read past the body.
  const size_t count = std::min<size_t>({h.entriesInUse, (size - sizeof(h)) / sizeof(avi::StdIndexEntry),
                                         kMaxIndexEntries});
  std::vector<avi::StdIndexEntry> e(count);
  if (count && !ReadAt(offset + sizeof(h), e.data(), count * sizeof(avi::StdIndexEntry))) return false;
  for (const auto& x : e) {
    // The top bit of the size marks a chunk that is not a key frame: 0x80000400 is 1024 bytes, not
    // key.
    const uint32_t bytes = x.size & 0x7fffffffu;
    const uint64_t at = h.baseOffset + x.offset;
    if (at + bytes > size_) break;  // written after the file was cut off
    s.chunks.push_back({at, bytes, (x.size & 0x80000000u) == 0});
  }
  return true;
}

// Handles both forms of 'indx': one that lists chunks directly, and one that points to further
// indexes. Success needs at least one chunk in some stream, since an index can be readable and
// still empty.
bool AviReader::LoadOpenDml() {
  bool any = false;
  for (AviStream& s : streams_) {
    if (!s.superIndex) continue;
    avi::SuperIndexHeader h;
    if (!ReadAt(s.superIndex, &h, sizeof(h))) continue;
    if (h.indexType == avi::kIndexOfChunks) {
      any |= LoadStdIndex(s, s.superIndex, s.superIndexSize);
      continue;
    }
    if (h.indexType != avi::kIndexOfIndexes || h.longsPerEntry != 4) continue;
    const size_t count = std::min<size_t>(h.entriesInUse, (s.superIndexSize - sizeof(h)) / sizeof(avi::SuperIndexEntry));
    std::vector<avi::SuperIndexEntry> e(count);
    if (count && !ReadAt(s.superIndex + sizeof(h), e.data(), count * sizeof(avi::SuperIndexEntry))) continue;
    for (const auto& x : e) {
      // A bad entry ends this stream's list but keeps the chunks already loaded. Going on would
      // leave a gap, and chunks timed by their position in the list would then come too early.
      if (!x.offset || x.offset + 8 > size_) break;
      uint32_t ck[2];
      if (!ReadAt(x.offset, ck, 8)) break;
      const uint32_t body = static_cast<uint32_t>(std::min<uint64_t>(ck[1], size_ - x.offset - 8));
      // The entry points at the index chunk's header, so its body begins 8 bytes later.
      if (!LoadStdIndex(s, x.offset + 8, body)) break;
      any = true;
    }
  }
  if (!any) return false;
  for (const AviStream& s : streams_)
    if (!s.chunks.empty()) return true;
  return false;
}

bool AviReader::LoadIdx1() {
  if (!idx1_ || movi_.empty() || idx1Size_ < sizeof(avi::Idx1Entry)) return false;
  const size_t count = std::min<size_t>(idx1Size_ / sizeof(avi::Idx1Entry), kMaxIndexEntries);
  std::vector<avi::Idx1Entry> e(count);
  if (!ReadAt(idx1_, e.data(), count * sizeof(avi::Idx1Entry))) return false;
  // Offsets count from the 'movi' fourcc; a few writers store file offsets. The first data
  // chunk's header tells which.
  uint64_t base = movi_[0].first - 4;
  // Only the first entry of a known stream is tested; if neither reading matches, the offsets stay
  // relative to 'movi'.
  for (const auto& x : e) {
    if (x.chunkId == kRec || StreamFor(x.chunkId) < 0) continue;
    uint32_t id = 0;
    if (ReadAt(base + x.offset, &id, 4) && id == x.chunkId) break;
    if (ReadAt(x.offset, &id, 4) && id == x.chunkId) base = 0;
    break;
  }
  bool any = false;
  for (const auto& x : e) {
    const int i = StreamFor(x.chunkId);
    if (x.chunkId == kRec || i < 0) continue;
    const uint64_t at = base + x.offset + 8;
    if (at + x.size > size_) break;
    streams_[i].chunks.push_back({at, x.size, (x.flags & avi::kIdx1KeyFrame) != 0});
    any = true;
  }
  return any;
}

void AviReader::ScanList(uint64_t begin, uint64_t end, int depth) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    uint32_t ck[3];
    if (!ReadAt(at, ck, 8)) return;
    const uint64_t body = at + 8;
    if (ck[0] == avi::kList) {
      // Chunks may be grouped in 'rec ' lists; the depth limit keeps damaged nesting from
      // recursing without end.
      if (depth < 2 && ReadAt(body, &ck[2], 4) && ck[2] == kRec)
        ScanList(body + 4, std::min<uint64_t>(end, body + ck[1]), depth + 1);
    } else if (const int i = StreamFor(ck[0]); i >= 0) {
      if (body + ck[1] > size_) return;  // the chunk being written when the file was cut off
      // The walk meets no key frame flags, so each chunk is entered as a key frame.
      streams_[i].chunks.push_back({body, ck[1], true});
    } else if (ck[1] == 0 && ck[0] == 0) {
      return;  // zeros past the last chunk written
    }
    at = body + ck[1] + (ck[1] & 1);
  }
}

bool AviReader::Scan() {
  for (auto& s : streams_) s.chunks.clear();
  // A 'movi' list whose size is still 0 has an end 4 bytes before its begin; it is walked to the
  // end of the file instead.
  for (const auto& m : movi_) ScanList(m.first, m.second <= m.first ? size_ : m.second, 0);
  for (const AviStream& s : streams_)
    if (!s.chunks.empty()) return true;
  return false;
}

// Stores the sum of the preceding sizes for each chunk: sizes 100, 50, 70 give 0, 100, 150.
// Byte-timed audio gets its times from these.
void AviReader::Finish() {
  for (AviStream& s : streams_) {
    s.bytesBefore.resize(s.chunks.size());
    uint64_t total = 0;
    for (size_t i = 0; i < s.chunks.size(); ++i) {
      s.bytesBefore[i] = total;
      total += s.chunks[i].size;
    }
  }
}

}  // namespace kplat
