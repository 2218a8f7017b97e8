// Byte sinks and sources that containers write to and read from. The library
// never opens files: the caller (a DirectShow filter, a test) supplies these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kmedia {

// A writable byte stream that can go back to patch what it wrote before.
class SeekableByteSink {
public:
    virtual ~SeekableByteSink() = default;
    // Writes all bytes at the current position and advances it; false on any I/O error.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Moves the write position to an absolute offset not beyond the end; false on error.
    virtual bool seek(uint64_t offset) = 0;
    virtual uint64_t position() const = 0;
};

// Random-access reads, as a pulling reader (IAsyncReader) offers them.
class RandomAccessByteSource {
public:
    virtual ~RandomAccessByteSource() = default;
    // Copies up to out.size() bytes from offset; returns the count copied (less at
    // the end of the data), or -1 on an I/O error.
    virtual int64_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
    // Total length in bytes as far as known now.
    virtual uint64_t size() const = 0;
};

// A sink into memory, for tests and for callers that buffer whole files.
class MemorySink final : public SeekableByteSink {
public:
    bool write(std::span<const uint8_t> bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t position() const override { return pos_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
    uint64_t pos_ = 0;
};

// A source over bytes the caller keeps alive.
class MemorySource final : public RandomAccessByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t read_at(uint64_t offset, std::span<uint8_t> out) override;
    uint64_t size() const override { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
};

} // namespace kmedia
