/*
 * Parses a QON document held in memory. memory_source moves a cursor through the block and hands
 * read_document each zero-terminated field as a pointer and length into the block itself.
 * QONreadBuffer reads a caller's block. Both QONreadStream overloads first copy a whole IStream or
 * bufstream into a new block and then pass it to QONreadBuffer.
 */
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qon/binary_format.h"
#include "qon/binary_reader.h"

namespace qon {

namespace {

// Fields taken in place from a memory block.
class memory_source {
public:
    memory_source(const char* data, std::size_t size) : at_(data), end_(data + size) {}

    void check_header() {
        if (static_cast<std::size_t>(end_ - at_) < detail::kQonHeaderBytes ||
            std::memcmp(at_, detail::kQonHeader, detail::kQonHeaderBytes) != 0)
            throw qon_error("readQONbuffer()", "Unrecognized QON format: bad data header.");
        at_ += detail::kQonHeaderBytes;
    }

    // The field kind is ignored: fields are not copied, so no buffer bounds them. For "ab"
    // followed by a zero, the compare sets bit 2, the field has size 2 and at_ moves to s + 3.
    detail::field_text field(detail::field_kind) {
        const char* s = at_;
        const char* zero = nullptr;
#ifdef __SSE2__
        // The 16-byte load happens only when 16 bytes remain, so it never reads past the block's
        // end.
        if (end_ - s >= 16) {
            // Most fields end within 16 bytes: one vector compare finds the
            // zero without a library call.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
            if (mask) zero = s + __builtin_ctz(mask);
        }
#endif
        if (!zero) zero = static_cast<const char*>(std::memchr(s, 0, static_cast<std::size_t>(end_ - s)));
        if (!zero) throw qon_error(where(), "Unrecognized QON format: unexpected end of data.");
        at_ = zero + 1;
        return {s, static_cast<std::size_t>(zero - s)};
    }

    std::pair<detail::field_text, detail::field_text> attribute() {
        const detail::field_text name = field(detail::field_kind::bounded);
        return {name, field(detail::field_kind::growing)};
    }

    // Caps a count read from the data by how many entries of at least minBytes could still fit.
    // With 100 bytes left and minBytes 4, at most 25.
    std::size_t affordable(unsigned long count, std::size_t minBytes) const {
        const std::size_t most = static_cast<std::size_t>(end_ - at_) / minBytes;
        return count < most ? count : most;
    }

    const char* where() const { return "QONreadBuffer()"; }

private:
    const char* at_;
    const char* end_;
};

struct stream_release {
    void operator()(IStream* s) const noexcept { s->Release(); }
};

} // namespace

void QONreadBuffer(void* data, unsigned size, QonNode& root, qon_string* encoding, bool clear) {
    if (clear) root.clear();
    // A size of zero is refused as well, after the root has already been cleared when clear is
    // set.
    if (!data || size == 0) throw qon_error("readQONbuffer()", "Invalid arguments - NULL pointer");
    memory_source src(static_cast<const char*>(data), size);
    detail::read_document(src, root, encoding, false);
}

void QONreadStream(IStream* stream, QonNode& root, qon_string* encoding, bool clear) {
    if (!stream) return;
    // The added reference is the one hold releases, so the caller's own reference is left as it
    // was.
    stream->AddRef();
    std::unique_ptr<IStream, stream_release> hold(stream);
    stream_statistics stats;
    if (!stream->Stat(&stats)) stats.size = 0;
    // The statistics size is cut to unsigned. Read starts at the stream's current position.
    const unsigned size = static_cast<unsigned>(stats.size);
    if (size == 0) return;
    // Bytes the stream does not have (it stood after its start) stay zero.
    std::unique_ptr<char[]> block(new char[size]());
    unsigned long done = 0;
    stream->Read(block.get(), size, &done);
    QONreadBuffer(block.get(), size, root, encoding, clear);
}

void QONreadStream(bufstream_base& stream, QonNode& root, qon_string* encoding, bool clear) {
    const unsigned size = stream.ncount();
    // An empty stream still gets a one-byte block, and QONreadBuffer then rejects the zero size.
    // The read consumes the stream's bytes.
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    stream.read(block.get(), size);
    QONreadBuffer(block.get(), size, root, encoding, clear);
}

} // namespace qon
