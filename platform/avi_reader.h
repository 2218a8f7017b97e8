// Reading an AVI file for playback: the RIFF 'AVI ' and 'AVIX' parts, the stream headers and
// formats, and the chunk list of each stream from the OpenDML indexes, else the legacy idx1,
// else a walk over the 'movi' lists (a file whose indexes are missing or cut off).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "avi_format.h"
#include "dshowkit/pull_demux.h"

namespace kplat {

struct AviChunk {
  uint64_t offset;  // of the data
  uint32_t size;
  bool key;
};

struct AviStream {
  int number = 0;  // the stream's place in the header ("Stream 00" ...)
  avi::StreamHeader header{};
  std::vector<uint8_t> format;  // the 'strf' body
  std::vector<AviChunk> chunks;
  std::vector<uint64_t> bytesBefore;  // audio: the stream's bytes before each chunk
  uint64_t superIndex = 0;            // file offset of the 'indx' body, 0 when none
  uint32_t superIndexSize = 0;
};

enum class AviIndexKind { none, openDml, idx1, scanned };

class AviReader {
public:
  // False when the file is not an AVI or holds no playable stream.
  bool Open(dsk::AsyncSource& source);
  std::vector<AviStream>& Streams() { return streams_; }
  AviIndexKind IndexKind() const { return indexKind_; }

private:
  bool ReadAt(uint64_t offset, void* data, size_t size);
  bool ParseHeaderList(uint64_t begin, uint64_t end);
  bool ParseStreamList(uint64_t begin, uint64_t end);
  bool LoadOpenDml();
  bool LoadStdIndex(AviStream& s, uint64_t offset, uint32_t size);
  bool LoadIdx1();
  bool Scan();
  void ScanList(uint64_t begin, uint64_t end, int depth);
  int StreamFor(uint32_t chunkId) const;
  void Finish();

  dsk::AsyncSource* source_ = nullptr;
  uint64_t size_ = 0;
  std::vector<AviStream> streams_;
  std::vector<std::pair<uint64_t, uint64_t>> movi_;  // [begin, end) of each 'movi' list body
  uint64_t idx1_ = 0, idx1Size_ = 0;
  AviIndexKind indexKind_ = AviIndexKind::none;
  size_t skipped_ = 0;  // stream lists read so far, kept or not
};

}  // namespace kplat
