#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace glasspane::image {

// Large buffers are mapped on huge-page boundaries and asked to be backed by
// huge pages: a screen-sized buffer then costs a handful of page faults when
// it is first written, not thousands.
struct BufferRelease {
    size_t mapped; // bytes mapped, 0 for memory from new[]
    void operator()(uint8_t* bytes) const noexcept;
};

// A growable run of bytes that keeps its memory from one use to the next and
// never fills what it hands out: a buffer sized for the worst case costs only
// the pages that are written. Growing moves the content (pointers go stale).
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() noexcept { return bytes_.get(); }
    const uint8_t* data() const noexcept { return bytes_.get(); }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept { size_ = 0; }

    // n more bytes at the end, not initialised.
    uint8_t* Extend(size_t n);
    void Append(const void* data, size_t n);
    // Drops the end beyond newSize (newSize <= size()).
    void Truncate(size_t newSize) noexcept { size_ = newSize < size_ ? newSize : size_; }
    // Room for at least this many bytes in all, content kept.
    void Reserve(size_t total);
    // Trades content and memory with another buffer, copying nothing.
    void Swap(ByteBuffer& other) noexcept {
        bytes_.swap(other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    // Gives the memory back when it holds more than keepBytes.
    void ReleaseAbove(size_t keepBytes) noexcept;

    void PutByte(uint8_t v) { *Extend(1) = v; }
    void PutLe16(uint32_t v);
    void PutLe32(uint32_t v);
    void PutBe16(uint32_t v);
    void PutBe32(uint32_t v);

private:
    std::unique_ptr<uint8_t[], BufferRelease> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Big-endian 32-bit value at p, for fields filled in after their content.
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace glasspane::image
