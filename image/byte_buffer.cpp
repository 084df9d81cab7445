/*
 * Supplies ByteBuffer's memory. Capacities below kHugePage come from new[]; larger ones come from
 * an anonymous mapping aligned to a huge-page boundary. BufferRelease carries the mapped length,
 * so the unique_ptr frees each block the way it was obtained. Extend grows the buffer by doubling
 * through Reserve, which copies the current content into the new block and drops the old one.
 */
#include "image/byte_buffer.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace glasspane::image {

namespace {

// 2 MiB.
constexpr size_t kHugePage = size_t(2) << 20;

// `bytes` (a multiple of kHugePage) mapped at a huge-page boundary.
uint8_t* MapAligned(size_t bytes) {
    // One extra huge page is mapped so that an aligned range of `bytes` always fits inside.
    void* any = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (any == MAP_FAILED) throw std::bad_alloc();
    uint8_t* start = static_cast<uint8_t*>(any);
    uint8_t* aligned =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    // If start sits 0x1000 past a boundary, 0x1FF000 bytes are unmapped in front and 0x1000 bytes
    // after the aligned range.
    if (aligned > start) ::munmap(start, size_t(aligned - start));
    const size_t tail = size_t(start + bytes + kHugePage - (aligned + bytes));
    if (tail) ::munmap(aligned + bytes, tail);
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;
}

} // namespace

// The mapped length doubles as the flag: 0 means the block came from new[].
void BufferRelease::operator()(uint8_t* bytes) const noexcept {
    if (mapped)
        ::munmap(bytes, mapped);
    else
        delete[] bytes;
}

void ByteBuffer::Reserve(size_t total) {
    if (total <= capacity_) return;
    std::unique_ptr<uint8_t[], BufferRelease> bigger;
    if (total >= kHugePage) {
        // A 3 MiB request becomes 4 MiB, and capacity_ records the rounded size.
        const size_t mapped = (total + kHugePage - 1) & ~(kHugePage - 1);
        bigger = std::unique_ptr<uint8_t[], BufferRelease>(MapAligned(mapped), BufferRelease{mapped});
        total = mapped;
    } else {
        // new[] of a scalar type leaves the bytes as they come from the allocator.
        bigger = std::unique_ptr<uint8_t[], BufferRelease>(new uint8_t[total], BufferRelease{0});
    }
    // Only the bytes in use are copied, so the rest of the new block stays untouched.
    if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = total;
}

uint8_t* ByteBuffer::Extend(size_t n) {
    // size_ never exceeds capacity_, so this subtraction cannot wrap.
    if (capacity_ - size_ < n) {
        // Doubling keeps repeated small Extends cheap. From empty, want is just size_ + n.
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
    // Only buffers larger than keepBytes give their memory back, and their content goes with it.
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

void ByteBuffer::PutBe32(uint32_t v) { StoreBe32(Extend(4), v); }

} // namespace glasspane::image
