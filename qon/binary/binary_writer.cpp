/*
 * Turns a QonNode tree into the binary format: the header with its zero byte, the encoding field,
 * then for each node in preorder its name, attribute count, attribute name and value pairs, text
 * and child count, each ending in a zero byte. write_document is a template over the sink, so the
 * file, IStream and bufstream entry points share one encoding. QONwriteBuffer builds the document
 * in a bufstream first and then copies it into a block that the caller allocates.
 */
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qon/binary/binary_format.h"
#include "qon/binary/binary_layout.h"
#include "qon/node/qon_error.h"
#include "qon/node/tree_walk.h"
#include "qon/streams/file_handle.h"
#include "qon/streams/sinks.h"
#include "qon/streams/textstream.h"

namespace qon {

namespace {

// Writes the document through sink.put(bytes, length), where every field is
// passed together with its terminating zero byte.
template <class Sink>
void write_document(Sink& sink, const QonNode& root, const char* encoding) {
    auto field = [&](const char* s) { sink.put(s, std::strlen(s) + 1); };
    auto count = [&](unsigned n) {
        char digits[16];
        // to_chars gets one byte less than the array, so the terminating zero always fits; the
        // largest unsigned, 4294967295, needs 10 digits plus the zero, well within 16.
        char* end = std::to_chars(digits, digits + sizeof digits - 1, n).ptr;
        *end = '\0';
        sink.put(digits, static_cast<std::size_t>(end - digits) + 1);
    };
    sink.put(detail::kQonHeader, detail::kQonHeaderBytes);
    field(encoding ? encoding : detail::kDefaultEncoding);
    // Preorder with a child count per node is enough for the reader to rebuild the tree: a count
    // of 2 means the next two complete subtrees belong to this node.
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

} // namespace

void QONwriteFile(std::FILE* file, const QonNode& root, const char* encoding) {
    // With no file given, the document goes to stdout.
    detail::file_sink sink(file ? file : stdout, "QONwriteFile");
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
    // Flushing here makes buffered write failures show up as an error before the file is closed.
    if (std::fflush(file.get()) != 0) throw qon_error("QONwriteFile", "Output error");
}

void QONwriteStream(IStream* stream, const QonNode& root, const char* encoding) {
    if (!stream) return;
    detail::system_stream_sink sink(stream);
    write_document(sink, root, encoding);
    sink.flush();
}

void QONwriteStream(bufstream_base& stream, const QonNode& root, const char* encoding) {
    bufstream built;
    detail::bufstream_sink sink(built);
    write_document(sink, root, encoding);
    // The document is built apart and only then moved in, so if writing throws, the target stream
    // keeps its old content.
    stream.steal_from(built);
}

void QONwriteBuffer(void*& data, unsigned& size, const QonNode& root, void* (*alloc)(unsigned), const char* encoding) {
    // The outputs are cleared first, so they hold null and zero if anything below throws.
    data = nullptr;
    size = 0;
    bufstream built;
    QONwriteStream(built, root, encoding);
    detail::copy_to_block(built, data, size, alloc);
}

} // namespace qon
