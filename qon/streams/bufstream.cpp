/*
 * Implements bufstream_base as a singly linked chain of chunks from the stream heap, each a chunk
 * header followed by capacity data bytes. write fills the tail chunk and appends new ones. read
 * copies from the head and frees each chunk once it is drained. count_ is the number of unread
 * bytes between readOffset_ in the head and writeOffset_ in the tail. A bookmark records a tail
 * position so that write_bmk can later overwrite bytes already written there.
 */
#include "qon/streams/bufstream.h"

#include <cstring>
#include <new>

#include "qon/memory/heaps.h"

namespace qon {

struct bufstream_base::chunk {
    chunk* next;
    std::uint32_t capacity;
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

bufstream_base::bufstream_base(unsigned chunkSize) : chunkSize_(chunkSize ? chunkSize : kDefaultChunkSize) {}

bufstream_base::~bufstream_base() { cleanup(); }

// Turns allocation failure into a null pointer instead of an exception.
void* bufstream_base::malloc(unsigned bytes) {
    try {
        return detail::heap_allocate_sized(heap_kind::stream, bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void bufstream_base::free(void* p) { detail::heap_deallocate_sized(heap_kind::stream, p); }

bool bufstream_base::add_chunk(unsigned size) {
    if (size == 0) size = chunkSize_;
    // The chunk knows its own size, so it needs no size header in front.
    void* block;
    try {
        block = detail::heap_allocate(heap_kind::stream, sizeof(chunk) + std::size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The chunk goes on at the tail, and writing restarts at its first byte.
    chunk* c = new (block) chunk{nullptr, size};
    if (tail_)
        tail_->next = c;
    else
        head_ = c;
    tail_ = c;
    writeOffset_ = 0;
    return true;
}

// Frees only the head chunk, with the size it was allocated with. When it was also the tail, no
// chunks remain and the write offset restarts too.
void bufstream_base::remove_chunk() {
    chunk* c = head_;
    if (!c) return;
    head_ = c->next;
    if (tail_ == c) {
        tail_ = nullptr;
        writeOffset_ = 0;
    }
    readOffset_ = 0;
    detail::heap_deallocate(heap_kind::stream, c, sizeof(chunk) + std::size_t(c->capacity));
}

void bufstream_base::cleanup() {
    while (head_) remove_chunk();
    readOffset_ = writeOffset_ = count_ = 0;
}

unsigned bufstream_base::write(const void* data, unsigned len) {
    if (!data || len == 0) return 0;
    const char* from = static_cast<const char*>(data);
    unsigned stored = 0;
    while (stored < len) {
        // If no chunk can be allocated, the loop stops and the shortfall shows in the returned
        // count. count_ grows only by what was stored.
        if (!tail_ || writeOffset_ == tail_->capacity) {
            if (!add_chunk()) break;
        }
        unsigned n = tail_->capacity - writeOffset_;
        if (n > len - stored) n = len - stored;
        std::memcpy(tail_->data() + writeOffset_, from + stored, n);
        writeOffset_ += n;
        stored += n;
        // A full chunk is followed by a fresh one at once, so that a bookmark
        // taken now names the chunk the next byte goes to.
        if (writeOffset_ == tail_->capacity) add_chunk();
    }
    count_ += stored;
    return stored;
}

unsigned bufstream_base::read(void* data, unsigned len) {
    if (!data || len == 0 || !head_ || count_ == 0) return 0;
    // Clamping to count_ keeps the copy from going past writeOffset_ in the tail. With 16376-byte
    // chunks and 20000 bytes stored, a full read takes 16376 bytes from the first chunk, frees it,
    // and takes 3624 from the second.
    if (len > count_) len = count_;
    count_ -= len;
    char* to = static_cast<char*>(data);
    unsigned moved = 0;
    while (moved < len) {
        unsigned n = head_->capacity - readOffset_;
        if (n > len - moved) n = len - moved;
        std::memcpy(to + moved, head_->data() + readOffset_, n);
        readOffset_ += n;
        moved += n;
        if (readOffset_ == head_->capacity) remove_chunk();
    }
    return moved;
}

void bufstream_base::get_bookmark(bookMark& mark) const {
    mark.block = tail_;
    mark.offset = writeOffset_;
}

unsigned bufstream_base::write_bmk(const void* data, unsigned len, const bookMark& mark) {
    // The mark's chunk must still be in the stream, not yet freed by read. A mark whose offset is
    // at its chunk's end copies nothing; this arises when the eager add_chunk in write failed.
    if (!data || len == 0 || !mark.block || mark.offset >= mark.block->capacity) return 0;
    const char* from = static_cast<const char*>(data);
    unsigned copied = 0;
    chunk* c = mark.block;
    unsigned offset = mark.offset;
    while (copied < len && c) {
        // Only bytes already written are overwritten.
        const unsigned end = (c == tail_) ? writeOffset_ : c->capacity;
        if (offset < end) {
            unsigned n = end - offset;
            if (n > len - copied) n = len - copied;
            std::memcpy(c->data() + offset, from + copied, n);
            copied += n;
        }
        // Stops at the tail, so the stream never grows here. The result is less than len when the
        // mark is closer than len bytes to the end of the written data.
        if (c == tail_) break;
        c = c->next;
        offset = 0;
    }
    return copied;
}

void bufstream_base::steal_from(bufstream_base& other) {
    if (&other == this) return;
    // This stream's own chunks are freed first. other is left empty but keeps its chunk size.
    cleanup();
    head_ = other.head_;
    tail_ = other.tail_;
    readOffset_ = other.readOffset_;
    writeOffset_ = other.writeOffset_;
    count_ = other.count_;
    chunkSize_ = other.chunkSize_;
    other.head_ = other.tail_ = nullptr;
    other.readOffset_ = other.writeOffset_ = other.count_ = 0;
}

} // namespace qon
