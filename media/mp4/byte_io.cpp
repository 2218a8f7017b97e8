/*
 * Implements the in-memory sink and source as plain copies to and from an offset.
 */
#include "media/mp4/byte_io.h"

#include <algorithm>
#include <cstring>

namespace kmedia {

bool MemorySink::write(std::span<const uint8_t> bytes) {
    // Grows only when the write passes the end, so a write after seek() overwrites in place and
    // keeps what follows.
    if (pos_ + bytes.size() > data_.size()) data_.resize(pos_ + bytes.size());
    if (!bytes.empty()) std::memcpy(data_.data() + pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
    return true;
}

bool MemorySink::seek(uint64_t offset) {
    if (offset > data_.size()) return false;
    pos_ = offset;
    return true;
}

int64_t MemorySource::read_at(uint64_t offset, std::span<uint8_t> out) {
    // Checked first so that the subtraction below cannot wrap.
    if (offset >= bytes_.size()) return 0;
    size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    if (n == 0) return 0;
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
}

} // namespace kmedia
