// Where demultiplexers and readers read from: random access by offset, as a
// pulling reader (IAsyncReader) offers it, so the library never opens a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kmedia {

class RandomAccessByteSource {
public:
    virtual ~RandomAccessByteSource() = default;
    // Copies up to out.size() bytes from offset; returns the count copied (less at
    // the end of the data, 0 beyond it), or -1 on an I/O error.
    virtual int64_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
    // Total length in bytes as far as known now.
    virtual uint64_t size() const = 0;
};

// Up to out.size() bytes of `bytes` from offset into out; the count copied.
inline int64_t copy_bytes_at(std::span<const uint8_t> bytes, uint64_t offset, std::span<uint8_t> out) {
    if (offset >= bytes.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes.size() - offset));
    if (n) std::memcpy(out.data(), bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

// A source over bytes the caller keeps alive.
class MemorySource final : public RandomAccessByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t read_at(uint64_t offset, std::span<uint8_t> out) override { return copy_bytes_at(bytes_, offset, out); }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
};

// A source that keeps its own copy of the bytes.
class MemoryByteSource final : public RandomAccessByteSource {
public:
    explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    int64_t read_at(uint64_t offset, std::span<uint8_t> out) override { return copy_bytes_at(bytes_, offset, out); }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace kmedia
