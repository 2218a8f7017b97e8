// Where containers write: an ordered byte destination that can also seek, so
// headers can be patched. The library itself never opens a file.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kmedia {

class SeekableByteSink {
public:
    virtual ~SeekableByteSink() = default;
    // Writes all bytes at the current position; false on any I/O failure.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    // Moves the write position to an absolute offset not beyond the end.
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
};

// A sink into memory, for tests and for callers that buffer whole files.
class MemoryByteSink : public SeekableByteSink {
public:
    bool write(const uint8_t* data, size_t size) override {
        if (pos_ + size > bytes_.size()) bytes_.resize(pos_ + size);
        std::copy(data, data + size, bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ += size;
        return true;
    }
    bool seek(uint64_t position) override {
        if (position > bytes_.size()) return false;
        pos_ = static_cast<size_t>(position);
        return true;
    }
    uint64_t position() const override { return pos_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

} // namespace kmedia
