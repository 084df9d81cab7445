/*
 * Encodes a QonNode tree in the binary format, in the same way as the writer beside it, with its
 * own sinks. write_document walks the tree in preorder and sends the header, the encoding and each
 * node's name, attribute count, attribute pairs, text and child count to sink.put, each field with
 * its zero byte. file_sink writes under the FILE's lock, bufstream_sink appends to a bufstream,
 * and system_stream_sink gathers fields into 64 KB blocks for an IStream. The entry points pick a
 * sink; QONwriteBuffer goes through a bufstream and then copies into a block the caller allocates.
 */
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qon/binary_format.h"
#include "qon/binary_layout.h"
#include "qon/file_handle.h"
#include "qon/qon_error.h"
#include "qon/textstream.h"
#include "qon/tree_walk.h"

namespace qon {

namespace {

// Writes the document through sink.put(bytes, length), where every field is
// passed together with its terminating zero byte.
template <class Sink>
void write_document(Sink& sink, const QonNode& root, const char* encoding) {
    auto field = [&](const char* s) { sink.put(s, std::strlen(s) + 1); };
    auto count = [&](unsigned n) {
        char digits[16];
        // The last byte is kept free for the zero; ten digits at most for an unsigned, out of 16
        // bytes.
        char* end = std::to_chars(digits, digits + sizeof digits - 1, n).ptr;
        *end = '\0';
        sink.put(digits, static_cast<std::size_t>(end - digits) + 1);
    };
    sink.put(detail::kQonHeader, detail::kQonHeaderBytes);
    field(encoding ? encoding : detail::kDefaultEncoding);
    // Each node's child count tells the reader how many of the following subtrees belong to it.
    detail::walk_preorder(root, detail::walk_start::with_root, [&](const QonNode& node) {
        field(node.name());
        const unsigned attrs = node.attrCount();
        count(attrs);
        for (unsigned i = 0; i < attrs; ++i) {
            field(node.getAttrName(i, ""));
            field(node.getAttrByPos(i, ""));
        }
        field(node.text());
        count(node.nodeCount());
    });
}

// Holds the stream's lock from construction to destruction, so the unlocked writes need no lock of
// their own and other threads' output cannot interleave with the document; any short write throws.
class file_sink {
public:
    explicit file_sink(std::FILE* f) : file_(f) { flockfile(file_); }
    ~file_sink() { funlockfile(file_); }
    void put(const char* s, std::size_t n) {
        if (fwrite_unlocked(s, 1, n, file_) != n) throw qon_error("QONwriteFile", "Output error");
    }

private:
    std::FILE* file_;
};

class bufstream_sink {
public:
    explicit bufstream_sink(bufstream_base& s) : stream_(s) {}
    void put(const char* s, std::size_t n) { detail::write_all(stream_, s, static_cast<unsigned>(n)); }

private:
    bufstream_base& stream_;
};

// Collects small fields into blocks so that the stream sees few large writes;
// the results of the writes are not checked.
class system_stream_sink {
public:
    explicit system_stream_sink(IStream* s) : stream_(s) { block_.reserve(kBlock); }
    void put(const char* s, std::size_t n) {
        // A field that does not fit in what is left of the block first sends the collected bytes,
        // keeping field order; one larger than the whole block then goes straight to the stream.
        // For example, 10 collected bytes followed by a 100 KB text make two writes: 10 bytes,
        // then 100 KB.
        if (block_.size() + n > kBlock) flush();
        if (n > kBlock) {
            unsigned long done;
            stream_->Write(s, static_cast<unsigned long>(n), &done);
            return;
        }
        block_.insert(block_.end(), s, s + n);
    }
    // Needed after the last put; without it, up to 64 KB of the document's tail would never reach
    // the stream.
    void flush() {
        unsigned long done;
        if (!block_.empty()) stream_->Write(block_.data(), static_cast<unsigned long>(block_.size()), &done);
        block_.clear();
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    IStream* stream_;
    std::vector<char> block_;
};

} // namespace

void QONwriteFile(std::FILE* file, const QonNode& root, const char* encoding) {
    file_sink sink(file ? file : stdout);
    write_document(sink, root, encoding);
}

void QONwriteFile(const char* fileName, const QonNode& root, const char* encoding) {
    file_ptr file(fileName ? std::fopen(fileName, "wb") : nullptr);
    if (!file) {
        qon_string text("Cannot create file ");
        text << (fileName ? fileName : "");
        throw qon_error("QONwriteFile()", text.c_str());
    }
    QONwriteFile(file.get(), root, encoding);
    // Flushing surfaces buffered write errors before file_ptr closes the file.
    if (std::fflush(file.get()) != 0) throw qon_error("QONwriteFile", "Output error");
}

void QONwriteStream(IStream* stream, const QonNode& root, const char* encoding) {
    if (!stream) return;
    system_stream_sink sink(stream);
    write_document(sink, root, encoding);
    sink.flush();
}

void QONwriteStream(bufstream_base& stream, const QonNode& root, const char* encoding) {
    bufstream built;
    bufstream_sink sink(built);
    write_document(sink, root, encoding);
    // The document is complete before stream's content is replaced, so a throw leaves stream as it
    // was.
    stream.steal_from(built);
}

void QONwriteBuffer(void*& data, unsigned& size, const QonNode& root, void* (*alloc)(unsigned),
                    const char* encoding) {
    data = nullptr;
    size = 0;
    bufstream built;
    QONwriteStream(built, root, encoding);
    const unsigned n = built.ncount();
    // One more byte than the document holds a zero, so the block can be read as a string; size
    // leaves it out. A null from alloc throws, with data still null.
    auto* block = static_cast<char*>(alloc(n + 1));
    if (!block) throw std::bad_alloc();
    built.read(block, n);
    block[n] = '\0';
    data = block;
    size = n;
}

} // namespace qon
