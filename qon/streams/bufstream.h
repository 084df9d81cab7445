#pragma once

#include <cstdint>

#include "qon/export.h"

namespace qon {

// In-memory byte stream made of a chain of fixed-size chunks, written at its
// end and consumed from its front. Written bytes never move.
class QON_API bufstream_base {
public:
    static constexpr unsigned kDefaultChunkSize = 16376;

    struct chunk;
    struct bookMark {
        chunk* block = nullptr;
        std::uint32_t offset = 0;
    };

    explicit bufstream_base(unsigned chunkSize = kDefaultChunkSize);
    virtual ~bufstream_base();

    // Returns the number of bytes stored: len, or fewer when a chunk could
    // not be allocated, 0 for no data.
    unsigned write(const void* data, unsigned len);
    unsigned read(void* data, unsigned len);
    unsigned ncount() const { return count_; }
    void cleanup();

    void get_bookmark(bookMark& mark) const;
    unsigned write_bmk(const void* data, unsigned len, const bookMark& mark);
    void steal_from(bufstream_base& other);

protected:
    // Returns false when no memory was available.
    bool add_chunk(unsigned size = 0);
    void remove_chunk();
    void* malloc(unsigned bytes);
    void free(void* p);

private:
    bufstream_base(const bufstream_base&) {}
    bufstream_base& operator=(const bufstream_base&) { return *this; }

    chunk* head_ = nullptr;
    chunk* tail_ = nullptr;
    std::uint32_t readOffset_ = 0;
    std::uint32_t writeOffset_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t chunkSize_;
};

class QON_API bufstream : public bufstream_base {
public:
    explicit bufstream(unsigned chunkSize = kDefaultChunkSize) : bufstream_base(chunkSize) {}
};

} // namespace qon
