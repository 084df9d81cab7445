#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qon/binary/binary_format.h"
#include "qon/binary/binary_reader.h"
#include "qon/streams/url_fetch.h"

namespace qon {

namespace {

constexpr const char* kWhere = "QONreadFile()";

// Fields read from a standard library file stream, taking nothing beyond the
// document's last zero byte. Names and counts must fit the read buffer as it
// stands; values and texts grow it. A field that lies whole in the stream's
// own buffer is used there, valid until the stream is read again.
class file_source {
public:
    explicit file_source(std::FILE* f) : file_(f) { flockfile(file_); }
    ~file_source() { funlockfile(file_); }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    void check_header() {
        const detail::field_text header = field(detail::field_kind::bounded);
        if (header.size + 1 != detail::kQonHeaderBytes ||
            std::memcmp(header.data, detail::kQonHeader, detail::kQonHeaderBytes) != 0)
            throw qon_error(kWhere, "Unrecognized QON format: bad data header.");
    }

    detail::field_text field(detail::field_kind kind) {
        if (const char* zero = zero_in_stream_buffer()) return take_in_place(zero, kind);
        return assemble(kind);
    }

    std::pair<detail::field_text, detail::field_text> attribute() {
        detail::field_text name = field(detail::field_kind::bounded);
        const char* zero = zero_in_stream_buffer();
        // Reading the value may refill either buffer under the name.
        if (!zero || name.data == buffer_.data()) {
            name_.assign(name.data, name.size);
            name.data = name_.c_str();
        }
        const detail::field_text value =
            zero ? take_in_place(zero, detail::field_kind::growing) : assemble(detail::field_kind::growing);
        return {name, value};
    }

    std::size_t affordable(unsigned long count, std::size_t) const {
        // The file's length is unknown; reserve no more than a typical list.
        return count < kReserveLimit ? count : kReserveLimit;
    }

    const char* where() const { return kWhere; }

private:
    static constexpr std::size_t kStep = 16384;
    static constexpr unsigned long kReserveLimit = 16;

    // The zero ending the next field, when it is already in the stream's buffer.
    const char* zero_in_stream_buffer() const {
#ifdef __GLIBC__
        const char* at = file_->_IO_read_ptr;
        const char* end = file_->_IO_read_end;
        if (at < end) return static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
#endif
        return nullptr;
    }

    detail::field_text take_in_place(const char* zero, detail::field_kind kind) {
#ifdef __GLIBC__
        const char* at = file_->_IO_read_ptr;
        const std::size_t size = static_cast<std::size_t>(zero - at);
        while (size + 1 > limit_) grow(kind);
        file_->_IO_read_ptr += size + 1;
        return {at, size};
#else
        (void)zero;
        return assemble(kind);
#endif
    }

    // Copies the field into the read buffer, across refills of the stream.
    detail::field_text assemble(detail::field_kind kind) {
        if (buffer_.size() < limit_) resize_buffer();
        std::size_t len = 0;
        for (;;) {
#ifdef __GLIBC__
            const char* at = file_->_IO_read_ptr;
            const char* end = file_->_IO_read_end;
            if (at < end) {
                const void* zero = std::memchr(at, 0, static_cast<std::size_t>(end - at));
                const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - at) + 1
                                           : static_cast<std::size_t>(end - at);
                while (len + n > limit_) grow(kind);
                std::memcpy(buffer_.data() + len, at, n);
                file_->_IO_read_ptr += n;
                len += n;
                if (zero) return {buffer_.data(), len - 1};
                continue;
            }
#endif
            const int c = getc_unlocked(file_);
            if (c == EOF) throw qon_error(kWhere, "Unrecognized QON format: unexpected end of data.");
            if (len == limit_) grow(kind);
            buffer_[len++] = static_cast<char>(c);
            if (c == 0) return {buffer_.data(), len - 1};
        }
    }

    // The read buffer grows by a step; bounded fields may not make it grow.
    void grow(detail::field_kind kind) {
        if (kind == detail::field_kind::bounded) throw qon_error(kWhere, "Unrecognized QON format: bad field length.");
        limit_ += kStep;
        resize_buffer();
    }

    void resize_buffer() {
        try {
            buffer_.resize(limit_);
        } catch (const std::bad_alloc&) {
            throw qon_error(kWhere, "Out of memory.");
        }
    }

    std::FILE* file_;
    std::size_t limit_ = kStep; // the read buffer's size as the format counts it
    std::vector<char> buffer_;  // filled only for fields that span stream refills
    qon_string name_;
};

} // namespace

void QONreadFile(std::FILE* file, QonNode& root, qon_string* encoding, bool clear) {
    file_source src(file ? file : stdin);
    detail::read_document(src, root, encoding, clear);
}

void QONreadFile(const char* fileName, QonNode& root, qon_string* encoding, bool clear) {
    if (clear) root.clear();
    if (!fileName) throw qon_error(kWhere, "Invalid arguments - NULL pointer");
    // Our own stream gets a larger buffer, which saves most of the read
    // calls; the buffer must outlive the stream, so it is made first.
    constexpr std::size_t kStreamBuffer = 1 << 16;
    std::unique_ptr<char[]> streamBuffer(new (std::nothrow) char[kStreamBuffer]);
    file_ptr file = is_url(fileName) ? fetch_url(fileName) : file_ptr(std::fopen(fileName, "rb"));
    if (!file) {
        qon_string text("Cannot open file ");
        text << fileName;
        throw qon_error(kWhere, text.c_str());
    }
    if (streamBuffer) std::setvbuf(file.get(), streamBuffer.get(), _IOFBF, kStreamBuffer);
    QONreadFile(file.get(), root, encoding, false);
}

} // namespace qon
