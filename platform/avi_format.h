// The on-disk records of an OpenDML (AVI 2.0) file, as the AVI and OpenDML documents
// describe them. All little endian, packed.
#pragma once

#include <cstdint>

namespace kplat::avi {

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kRiff = FourCc('R', 'I', 'F', 'F'), kList = FourCc('L', 'I', 'S', 'T'),
                   kAvi = FourCc('A', 'V', 'I', ' '), kAvix = FourCc('A', 'V', 'I', 'X'),
                   kHdrl = FourCc('h', 'd', 'r', 'l'), kAvih = FourCc('a', 'v', 'i', 'h'),
                   kStrl = FourCc('s', 't', 'r', 'l'), kStrh = FourCc('s', 't', 'r', 'h'),
                   kStrf = FourCc('s', 't', 'r', 'f'), kIndx = FourCc('i', 'n', 'd', 'x'),
                   kOdml = FourCc('o', 'd', 'm', 'l'), kDmlh = FourCc('d', 'm', 'l', 'h'),
                   kMovi = FourCc('m', 'o', 'v', 'i'), kIdx1 = FourCc('i', 'd', 'x', '1'),
                   kJunk = FourCc('J', 'U', 'N', 'K'), kVids = FourCc('v', 'i', 'd', 's'),
                   kAuds = FourCc('a', 'u', 'd', 's');

constexpr uint32_t kAvifHasIndex = 0x10, kAvifIsInterleaved = 0x100, kAvifTrustCkType = 0x800;
constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint8_t kIndexOfIndexes = 0x00, kIndexOfChunks = 0x01;

#pragma pack(push, 1)
struct MainHeader {  // 'avih'
  uint32_t microSecPerFrame, maxBytesPerSec, paddingGranularity, flags, totalFrames, initialFrames, streams,
      suggestedBufferSize, width, height, reserved[4];
};
struct StreamHeader {  // 'strh'
  uint32_t type, handler, flags;
  uint16_t priority, language;
  uint32_t initialFrames, scale, rate, start, length, suggestedBufferSize, quality, sampleSize;
  int16_t left, top, right, bottom;
};
struct SuperIndexHeader {  // 'indx' body before its entries
  uint16_t longsPerEntry;
  uint8_t indexSubType, indexType;
  uint32_t entriesInUse, chunkId, reserved[3];
};
struct SuperIndexEntry {
  uint64_t offset;
  uint32_t size, duration;
};
struct StdIndexHeader {  // 'ix##' body before its entries
  uint16_t longsPerEntry;
  uint8_t indexSubType, indexType;
  uint32_t entriesInUse, chunkId;
  uint64_t baseOffset;
  uint32_t reserved;
};
struct StdIndexEntry {
  uint32_t offset;  // of the chunk's data, from baseOffset
  uint32_t size;    // bit 31: not a key frame
};
struct Idx1Entry {
  uint32_t chunkId, flags, offset, size;  // offset of the chunk header from the 'movi' fourcc
};
#pragma pack(pop)

static_assert(sizeof(MainHeader) == 56 && sizeof(StreamHeader) == 56 && sizeof(SuperIndexHeader) == 24 &&
              sizeof(SuperIndexEntry) == 16 && sizeof(StdIndexHeader) == 24 && sizeof(Idx1Entry) == 16);

}  // namespace kplat::avi
