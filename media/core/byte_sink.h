// Where containers write: an ordered byte destination that can also seek, so that
// headers can be patched. The library itself never opens a file; the caller (a
// DirectShow filter, a test) supplies the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kmedia {

class SeekableByteSink {
public:
    virtual ~SeekableByteSink() = default;
    // Writes all bytes at the current position and advances it; false on any I/O error.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Moves the write position to an absolute offset not beyond the end; false on error.
    virtual bool seek(uint64_t offset) = 0;
    virtual uint64_t position() const = 0;
};

// A sink into memory, for tests and for callers that buffer whole files.
class MemoryByteSink : public SeekableByteSink {
public:
    bool write(std::span<const uint8_t> bytes) override {
        if (pos_ + bytes.size() > bytes_.size()) bytes_.resize(static_cast<size_t>(pos_ + bytes.size()));
        if (!bytes.empty()) std::memcpy(bytes_.data() + pos_, bytes.data(), bytes.size());
        pos_ += bytes.size();
        return true;
    }
    bool seek(uint64_t offset) override {
        if (offset > bytes_.size()) return false;
        pos_ = offset;
        return true;
    }
    uint64_t position() const override { return pos_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t pos_ = 0;
};

} // namespace kmedia
