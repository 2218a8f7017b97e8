// The AVI Splitter stand-in: pulls an AVI file from the file source and gives each stream in
// the type it is stored in, on pins "Stream 00", "Stream 01" ..., with seeking.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "avi_reader.h"
#include "dshowkit/pull_demux.h"

namespace kplat {

class AviSplitter : public dsk::PullDemux {
public:
  AviSplitter();
  static HRESULT Create(REFIID riid, void** ppv);

protected:
  HRESULT OpenFile(dsk::AsyncSource& source, std::vector<dsk::DemuxStream>& streams,
                   REFERENCE_TIME& duration) override;
  void CloseFile() override;
  bool StartAt(REFERENCE_TIME position) override;
  dsk::DemuxRead ReadNext(dsk::DemuxSample& sample) override;

private:
  REFERENCE_TIME ChunkStart(const AviStream& s, size_t i) const;
  REFERENCE_TIME ChunkStop(const AviStream& s, size_t i) const;

  dsk::AsyncSource* source_ = nullptr;
  std::unique_ptr<AviReader> reader_;
  std::vector<size_t> next_;      // per stream: the next chunk to deliver
  std::vector<uint32_t> skip_;    // per stream: bytes of that chunk before the seek position
};

}  // namespace kplat
