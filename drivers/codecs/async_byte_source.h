// The media library's readers over the file source a demultiplexer pulls from.
#pragma once

#include <cstdint>
#include <span>

#include "dshowkit/pull_demux.h"
#include "media/core/byte_source.h"

namespace kcodecs {

class AsyncByteSource final : public kmedia::RandomAccessByteSource {
public:
  explicit AsyncByteSource(dsk::AsyncSource& s) : s_(s) {}
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    size_t got = 0;
    return s_.Read(offset, out.data(), out.size(), got) ? static_cast<int64_t>(got) : -1;
  }
  uint64_t size() const override { return s_.Size(); }

private:
  dsk::AsyncSource& s_;
};

}  // namespace kcodecs
