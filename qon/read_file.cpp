#include <cstring>
#include <new>
#include <vector>

#include "qon/binary_format.h"
#include "qon/binary_reader.h"
#include "qon/url_fetch.h"

namespace qon {

namespace {

constexpr const char* kWhere = "QONreadFile()";

// Fields read byte by byte from a standard library file stream, so that
// nothing after the document is consumed. Names and counts must fit the read
// buffer as it stands; values and texts grow it.
class file_source {
public:
    explicit file_source(std::FILE* f) : file_(f), buffer_(kStep) { flockfile(file_); }
    ~file_source() { funlockfile(file_); }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    void check_header() {
        const char* header = field(detail::field_kind::bounded).data;
        if (std::memcmp(header, detail::kQonHeader, detail::kQonHeaderBytes) != 0)
            throw qon_error(kWhere, "Unrecognized QON format: bad data header.");
    }

    detail::field_text field(detail::field_kind kind) {
        std::size_t len = 0;
        for (;;) {
#ifdef __GLIBC__
            // Whole runs straight out of the stream's own buffer, taking no
            // byte beyond the field's zero.
            const char* at = file_->_IO_read_ptr;
            const char* end = file_->_IO_read_end;
            if (at < end) {
                const void* zero = std::memchr(at, 0, static_cast<std::size_t>(end - at));
                const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - at) + 1
                                           : static_cast<std::size_t>(end - at);
                while (len + n > buffer_.size()) grow(kind);
                std::memcpy(buffer_.data() + len, at, n);
                file_->_IO_read_ptr += n;
                len += n;
                if (zero) return {buffer_.data(), len - 1};
                continue;
            }
#endif
            const int c = getc_unlocked(file_);
            if (c == EOF) throw qon_error(kWhere, "Unrecognized QON format: unexpected end of data.");
            if (len == buffer_.size()) grow(kind);
            buffer_[len++] = static_cast<char>(c);
            if (c == 0) return {buffer_.data(), len - 1};
        }
    }

    std::pair<detail::field_text, detail::field_text> attribute() {
        const detail::field_text name = field(detail::field_kind::bounded);
        name_.assign(name.data, name.size);
        return {{name_.c_str(), name.size}, field(detail::field_kind::growing)};
    }

    std::size_t affordable(unsigned long count, std::size_t) const {
        // The file's length is unknown; reserve no more than a typical list.
        return count < kReserveLimit ? count : kReserveLimit;
    }

    const char* where() const { return kWhere; }

private:
    static constexpr std::size_t kStep = 16384;
    static constexpr unsigned long kReserveLimit = 16;

    void grow(detail::field_kind kind) {
        if (kind == detail::field_kind::bounded)
            throw qon_error(kWhere, "Unrecognized QON format: bad field length.");
        try {
            buffer_.resize(buffer_.size() + kStep);
        } catch (const std::bad_alloc&) {
            throw qon_error(kWhere, "Out of memory.");
        }
    }

    std::FILE* file_;
    std::vector<char> buffer_;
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
    file_ptr file = is_url(fileName) ? fetch_url(fileName) : file_ptr(std::fopen(fileName, "rb"));
    if (!file) {
        qon_string text("Cannot open file ");
        text << fileName;
        throw qon_error(kWhere, text.c_str());
    }
    // Our own stream: a larger buffer saves most of the read calls.
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    QONreadFile(file.get(), root, encoding, false);
}

} // namespace qon
