#include "image/byte_buffer.h"

#include <cstring>

namespace glasspane::image {

void ByteBuffer::Reserve(size_t total) {
    if (total <= capacity_) return;
    // new[] of a scalar type leaves the bytes as they come from the allocator.
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[total]);
    if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = total;
}

uint8_t* ByteBuffer::Extend(size_t n) {
    if (capacity_ - size_ < n) {
        size_t want = capacity_ * 2;
        if (want < size_ + n) want = size_ + n;
        Reserve(want);
    }
    uint8_t* at = bytes_.get() + size_;
    size_ += n;
    return at;
}

void ByteBuffer::Append(const void* data, size_t n) {
    if (n) std::memcpy(Extend(n), data, n);
}

void ByteBuffer::ReleaseAbove(size_t keepBytes) noexcept {
    if (capacity_ <= keepBytes) return;
    bytes_.reset();
    size_ = capacity_ = 0;
}

void ByteBuffer::PutLe16(uint32_t v) {
    uint8_t* p = Extend(2);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void ByteBuffer::PutLe32(uint32_t v) {
    uint8_t* p = Extend(4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void ByteBuffer::PutBe16(uint32_t v) {
    uint8_t* p = Extend(2);
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void ByteBuffer::PutBe32(uint32_t v) {
    StoreBe32(Extend(4), v);
}

} // namespace glasspane::image
