// Lays out an OpenDML AVI through an IStream: the header with room for every stream's
// super index, RIFF 'AVI ' then RIFF 'AVIX' parts of at most 1 GiB, a standard index per
// stream and part, and the legacy idx1 in the first part when asked for.
//
// Crash safety: every checkpoint (about once a second, see Checkpoint) writes the standard
// indexes of the chunks so far, adds them to the super indexes and rewrites the header's
// counts and the RIFF and 'movi' sizes of the open part. A file cut off after a checkpoint
// is a complete AVI up to it; only what followed is lost.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <vector>

#include "avi_format.h"
#include "dshowkit/media_type.h"

namespace kplat {

class AviWriter {
public:
  struct StreamInfo {
    dsk::MediaType mt;
  };

  // Checks that every type can be written; false names nothing to write.
  static bool CanWrite(const AM_MEDIA_TYPE& mt);

  // Writes the header for these streams at the start of out. compatIndex: legacy idx1.
  HRESULT Begin(IStream* out, const std::vector<dsk::MediaType>& streams, bool compatIndex, bool interleaved);
  // One chunk of stream s. key: a key frame (audio chunks always are).
  HRESULT WriteChunk(int s, const BYTE* data, uint32_t size, bool key);
  // Indexes and header up to now (see above).
  HRESULT Checkpoint();
  // Final indexes and header; master (or -1): stream whose duration the video streams' rates
  // follow. frameTime[s] (when given and non-zero): stream s's frame duration in 100 ns on
  // the master's clock, used in place of the master's length over every frame.
  HRESULT Finish(int master, const std::vector<uint64_t>& frameTime = {});
  bool Started() const { return out_ != nullptr; }
  // Milliseconds to the next checkpoint: 1 s while the super indexes have room, longer
  // as they fill so that a long recording never runs out of index entries.
  DWORD CheckpointIntervalMs() const;

private:
  struct Stream {
    dsk::MediaType mt;
    bool video = false;
    uint32_t chunkId = 0;
    uint32_t ixId = 0;
    avi::StreamHeader strh{};
    uint64_t strhPos = 0, indxPos = 0;
    uint64_t chunks = 0, bytes = 0;
    uint32_t maxChunk = 0;
    uint64_t firstRiffChunks = 0;
    std::vector<avi::StdIndexEntry> pending;  // since the last standard index
    uint64_t pendingDuration = 0;
    std::vector<avi::SuperIndexEntry> super;
  };

  HRESULT Put(const void* data, uint32_t size);           // appends at the end
  HRESULT PutAt(uint64_t pos, const void* data, uint32_t size);  // patches, end kept
  HRESULT BeginPart();
  HRESULT ClosePart();
  HRESULT FlushStdIndexes();
  HRESULT RewriteHeader();
  uint64_t ChunkDuration(const Stream& s, uint32_t size) const;

  IStream* out_ = nullptr;
  std::vector<Stream> streams_;
  bool compat_ = true, interleaved_ = true;
  uint64_t end_ = 0;
  uint64_t avihPos_ = 0, dmlhPos_ = 0;
  uint64_t riffPos_ = 0, moviPos_ = 0;  // of the open part's RIFF and 'movi' LIST headers
  int parts_ = 0;
  bool partOpen_ = false;
  std::vector<avi::Idx1Entry> idx1_;
  uint64_t firstMoviPos_ = 0;
  bool idx1Written_ = false;
};

}  // namespace kplat
