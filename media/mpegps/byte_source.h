// Where demultiplexers read from: random access by offset, so the library
// itself never opens a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kmedia {

class RandomAccessByteSource {
public:
    virtual ~RandomAccessByteSource() = default;
    // Copies up to `size` bytes at `offset`; the count read, 0 at the end.
    // Returns false on an I/O error.
    virtual bool read(uint64_t offset, uint8_t* data, size_t size, size_t& got) = 0;
    virtual uint64_t size() const = 0;
};

class MemoryByteSource : public RandomAccessByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool read(uint64_t offset, uint8_t* data, size_t size, size_t& got) override {
        got = offset >= bytes_.size() ? 0 : std::min<size_t>(size, bytes_.size() - static_cast<size_t>(offset));
        if (got) std::memcpy(data, bytes_.data() + offset, got);
        return true;
    }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace kmedia
