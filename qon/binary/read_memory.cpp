#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qon/binary/binary_format.h"
#include "qon/binary/binary_reader.h"

namespace qon {

namespace {

// Fields taken in place from a memory block. The zero bytes ahead are found
// 64 at a time and kept as a bit mask, so that a field costs a bit scan
// rather than a search of its own; a node record is about that long.
class memory_source {
public:
    memory_source(const char* data, std::size_t size) : data_(data), size_(size) {}

    void check_header() {
        if (size_ < detail::kQonHeaderBytes || std::memcmp(data_, detail::kQonHeader, detail::kQonHeaderBytes) != 0)
            throw qon_error("readQONbuffer()", "Unrecognized QON format: bad data header.");
        at_ = detail::kQonHeaderBytes;
        window_ = at_;
        zeros_ = zeros_at(window_);
    }

    [[gnu::always_inline]] detail::field_text field(detail::field_kind) {
        if (zeros_ == 0) next_window_with_zero();
        const std::size_t zero = window_ + static_cast<std::size_t>(__builtin_ctzll(zeros_));
        zeros_ &= zeros_ - 1;
        const detail::field_text f{data_ + at_, zero - at_};
        at_ = zero + 1;
        return f;
    }

    std::pair<detail::field_text, detail::field_text> attribute() {
        const detail::field_text name = field(detail::field_kind::bounded);
        return {name, field(detail::field_kind::growing)};
    }

    std::size_t affordable(unsigned long count, std::size_t minBytes) const {
        const std::size_t most = (size_ - at_) / minBytes;
        return count < most ? count : most;
    }

    const char* where() const { return "QONreadBuffer()"; }

private:
    static constexpr std::size_t kWindow = 64;

    [[gnu::noinline]] void next_window_with_zero() {
        while (zeros_ == 0) {
            window_ += kWindow;
            if (window_ >= size_) throw qon_error(where(), "Unrecognized QON format: unexpected end of data.");
            zeros_ = zeros_at(window_);
        }
    }

    // Bit i set when the byte at pos + i is zero, for the bytes of the block.
    std::uint64_t zeros_at(std::size_t pos) const {
        const char* p = data_ + pos;
#ifdef __SSE2__
        if (size_ - pos >= kWindow) {
            const __m128i zero = _mm_setzero_si128();
            std::uint64_t mask = 0;
            for (int i = 0; i < 4; ++i) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                mask |=
                    static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
                    << (16 * i);
            }
            return mask;
        }
#endif
        const std::size_t n = size_ - pos < kWindow ? size_ - pos : kWindow;
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] == 0) mask |= std::uint64_t(1) << i;
        return mask;
    }

    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;      // start of the next field
    std::size_t window_ = 0;  // block offset the mask starts at
    std::uint64_t zeros_ = 0; // zeros at or after at_ within the window
};

struct stream_release {
    void operator()(IStream* s) const noexcept { s->Release(); }
};

} // namespace

void QONreadBuffer(void* data, unsigned size, QonNode& root, qon_string* encoding, bool clear) {
    if (clear) root.clear();
    if (!data || size == 0) throw qon_error("readQONbuffer()", "Invalid arguments - NULL pointer");
    memory_source src(static_cast<const char*>(data), size);
    detail::read_document(src, root, encoding, false);
}

void QONreadStream(IStream* stream, QonNode& root, qon_string* encoding, bool clear) {
    if (!stream) return;
    stream->AddRef();
    std::unique_ptr<IStream, stream_release> hold(stream);
    stream_statistics stats;
    if (!stream->Stat(&stats)) stats.size = 0;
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
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    stream.read(block.get(), size);
    QONreadBuffer(block.get(), size, root, encoding, clear);
}

} // namespace qon
