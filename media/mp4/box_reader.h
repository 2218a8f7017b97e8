// Bounds-checked reading of ISO base media boxes held in memory. A read past the
// end yields zeros and marks the cursor failed, so malformed input cannot reach
// outside its buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kmedia {

class BoxCursor {
public:
    BoxCursor() = default;
    explicit BoxCursor(std::span<const uint8_t> data) : data_(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u24();
    uint32_t u32();
    uint64_t u64();
    void skip(size_t n);
    std::span<const uint8_t> bytes(size_t n);  // empty and failed if fewer remain
    size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
    size_t position() const { return pos_; }
    bool failed() const { return failed_; }

private:
    bool need(size_t n);
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

struct Box {
    uint32_t type = 0;
    std::span<const uint8_t> body;  // after the header
    bool is(std::string_view t) const;
};

constexpr uint32_t fourcc(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// Iterates the boxes packed in a span; stops (and reports malformed()) at a box
// whose size does not fit.
class BoxIterator {
public:
    explicit BoxIterator(std::span<const uint8_t> data) : data_(data) {}
    std::optional<Box> next();
    bool malformed() const { return malformed_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool malformed_ = false;
};

// The first child of the given type, if any.
std::optional<Box> find_child(std::span<const uint8_t> data, uint32_t type);

} // namespace kmedia
