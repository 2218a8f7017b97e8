// Builds ISO base media boxes in memory: open a box, write its fields, close it
// and its size is patched in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kmedia {

class BoxWriter {
public:
    void u8(uint32_t v) { buf_.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v >> 8); u8(v); }
    void u24(uint32_t v) { u8(v >> 16); u16(v); }
    void u32(uint32_t v) { u16(v >> 16); u16(v); }
    void u64(uint64_t v) { u32(static_cast<uint32_t>(v >> 32)); u32(static_cast<uint32_t>(v)); }
    void fourcc(std::string_view code);
    void bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { buf_.insert(buf_.end(), n, 0); }

    // Starts a box; returns its offset for close().
    size_t open(std::string_view type);
    size_t open_full(std::string_view type, uint8_t version, uint32_t flags);
    void close(size_t box_start);

    void patch_u32(size_t at, uint32_t v);
    size_t size() const { return buf_.size(); }
    const std::vector<uint8_t>& data() const { return buf_; }
    std::vector<uint8_t>& data() { return buf_; }

private:
    std::vector<uint8_t> buf_;
};

} // namespace kmedia
