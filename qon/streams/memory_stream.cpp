/*
 * Implements an IStream over a growable vector of bytes with its own position. A write past the
 * end extends the vector, and a read past the end moves nothing.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qon/streams/refcounted.h"
#include "qon/streams/seek.h"
#include "qon/streams/system_stream.h"

namespace qon {

namespace {

class memory_stream final : public detail::refcounted<IStream> {
public:
    bool Read(void* data, unsigned long len, unsigned long* done) override {
        unsigned long n = 0;
        // A read at or past the end succeeds with zero bytes done.
        if (position_ < bytes_.size()) {
            n = static_cast<unsigned long>(std::min<std::uint64_t>(len, bytes_.size() - position_));
            if (n) std::memcpy(data, bytes_.data() + position_, n);
            position_ += n;
        }
        if (done) *done = n;
        return true;
    }

    bool Write(const void* data, unsigned long len, unsigned long* done) override {
        if (done) *done = 0;
        try {
            // A position past the end leaves a gap of zero bytes. With 10 bytes stored, position
            // 20 and a 5-byte write, the size becomes 25 and bytes 10 to 19 are zero.
            if (position_ + len > bytes_.size()) bytes_.resize(position_ + len);
        } catch (const std::bad_alloc&) {
            // Out of memory fails with nothing written and done left at 0.
            return false;
        }
        if (len) std::memcpy(bytes_.data() + position_, data, len);
        position_ += len;
        if (done) *done = len;
        return true;
    }

    bool Seek(std::int64_t move, seek_origin origin, std::uint64_t* newPosition) override {
        return detail::seek_position(position_, bytes_.size(), move, origin, newPosition);
    }

    bool Stat(stream_statistics* statistics) override {
        if (!statistics) return false;
        statistics->size = bytes_.size();
        return true;
    }

private:
    ~memory_stream() override = default;

    std::vector<unsigned char> bytes_;
    std::uint64_t position_ = 0;
};

} // namespace

// Returns null when allocation fails; otherwise the stream has one reference, owned by the caller.
IStream* CreateMemoryStream() { return new (std::nothrow) memory_stream(); }

} // namespace qon
