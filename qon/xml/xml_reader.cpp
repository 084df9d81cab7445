#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "qon/binary/binary_format.h"
#include "qon/encoding/encoding.h"
#include "qon/node/qon_error.h"
#include "qon/streams/file_handle.h"
#include "qon/streams/url_fetch.h"
#include "qon/xml/tree_builder.h"
#include "qon/xml/xml.h"

namespace qon {

namespace {

constexpr int kPieceBytes = 16384;

struct parser_free {
    void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};
using parser_ptr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, parser_free>;

// One read: the tree being built and the parser feeding it. A failure
// inside a callback stops the parser and is kept here, to be thrown once the
// parser has returned: it must not unwind through the parser's own frames.
struct parse_state {
    explicit parse_state(QonNode& root) : builder(root) {}
    detail::xml_tree_builder builder;
    XML_Parser parser = nullptr;
    std::exception_ptr failure;
};

template <class Body>
void guarded(void* data, Body&& body) {
    auto& state = *static_cast<parse_state*>(data);
    if (state.failure) return;
    try {
        body(state.builder);
    } catch (...) {
        state.failure = std::current_exception();
        XML_StopParser(state.parser, XML_FALSE);
    }
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](detail::xml_tree_builder& b) { b.start_element(name, attributes); });
}

void XMLCALL on_end(void* data, const XML_Char*) {
    guarded(data, [&](detail::xml_tree_builder& b) { b.end_element(); });
}

void XMLCALL on_text(void* data, const XML_Char* s, int length) {
    guarded(data, [&](detail::xml_tree_builder& b) {
        if (length > 0) b.character_data(s, static_cast<std::size_t>(length));
    });
}

void XMLCALL on_cdata_start(void* data) {
    guarded(data, [&](detail::xml_tree_builder& b) { b.start_cdata(); });
}

void XMLCALL on_cdata_end(void* data) { on_end(data, nullptr); }

// Encodings expat does not know come from the loaded tables.
int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    const encoding_table* table = encodingHandler().find(name);
    if (!table) return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) {
        const int codePoint = table->forward[i];
        // The parser refuses a byte above 127 that stands for an ASCII
        // character (every unlisted byte stands for '?'), and with it the
        // whole encoding; such bytes read as the replacement character.
        info->map[i] = i >= 128 && codePoint < 128 ? 0xFFFD : codePoint;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

[[noreturn]] void fail(const char* where, const qon_string& text) { throw qon_error(where, text.c_str()); }

parser_ptr make_parser(parse_state& state, const char* where, bool withText) {
    if (encodingHandler().empty()) {
        std::fseek(stderr, 0, SEEK_END);
        std::fprintf(stderr, "(cmlib) Warning: transcoder not initialized at %s\n", where);
        QONinitEncodingHandler(nullptr);
    }
    parser_ptr parser(XML_ParserCreate(nullptr));
    if (!parser) fail(where, "Unable to create XML parser");
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    if (withText) {
        XML_SetCharacterDataHandler(parser.get(), on_text);
        XML_SetCdataSectionHandler(parser.get(), on_cdata_start, on_cdata_end);
    }
    XML_SetUnknownEncodingHandler(parser.get(), on_unknown_encoding, nullptr);
    return parser;
}

// A parse that returned an error: a failure kept from a callback, or the
// parser's own error.
[[noreturn]] void parse_error(XML_Parser parser, const char* where) {
    auto& state = *static_cast<parse_state*>(XML_GetUserData(parser));
    if (state.failure) std::rethrow_exception(state.failure);
    char text[512];
    std::snprintf(text, sizeof text, "Parse error at line %d:\n%s\n", int(XML_GetCurrentLineNumber(parser)),
                  XML_ErrorString(XML_GetErrorCode(parser)));
    fail(where, text);
}

// Feeds pieces from `fill` (bytes it put into the buffer, or -1 on a read
// error) until it returns fewer than asked for.
template <class Fill>
void feed(XML_Parser parser, const char* where, Fill&& fill) {
    for (;;) {
        void* buffer = XML_GetBuffer(parser, kPieceBytes);
        if (!buffer) fail(where, "Memory allocation failed");
        int got = fill(buffer);
        const bool last = got < kPieceBytes;
        if (XML_ParseBuffer(parser, got < 0 ? 0 : got, last) == XML_STATUS_ERROR) parse_error(parser, where);
        if (last) return;
    }
}

void read_file(std::FILE* file, QonNode& root, const char* where) {
    parse_state state{root};
    parser_ptr parser = make_parser(state, where, true);
    feed(parser.get(), where, [&](void* buffer) {
        std::size_t n = std::fread(buffer, 1, kPieceBytes, file);
        if (n < std::size_t(kPieceBytes) && std::ferror(file)) {
            qon_string text("File read error: ");
            text << std::strerror(errno);
            fail(where, text);
        }
        return int(n);
    });
}

} // namespace

void XMLreadFile(std::FILE* file, QonNode& root, bool clear) {
    if (clear) root.clear();
    if (!file) throw qon_error("XMLreadFile", "Invalid arguments");
    read_file(file, root, "XMLreadFile");
}

void XMLreadFile(const char* fileName, QonNode& root, bool clear) {
    if (clear) root.clear();
    if (!fileName) throw qon_error("XMLreadFile", "Invalid arguments");
    file_ptr file = is_url(fileName) ? fetch_url(fileName) : file_ptr(std::fopen(fileName, "rb"));
    if (!file) {
        qon_string text("Unable to open file `");
        text << fileName << "': " << std::strerror(errno);
        throw qon_error("XMLreadFile", text.c_str());
    }
    read_file(file.get(), root, "XMLreadFile");
}

void XMLreadBuffer(void* data, unsigned size, QonNode& root, bool clear) {
    if (clear) root.clear();
    if (!data || size == 0) return;
    parse_state state{root};
    parser_ptr parser = make_parser(state, "XMLreadBuffer", false);
    if (XML_Parse(parser.get(), static_cast<const char*>(data), int(size), 1) == XML_STATUS_ERROR)
        parse_error(parser.get(), "XMLreadBuffer");
}

void XMLreadStream(IStream* stream, QonNode& root, bool clear) {
    if (clear) root.clear();
    if (!stream) throw qon_error("XMLreadStream", "Invalid arguments");
    parse_state state{root};
    parser_ptr parser = make_parser(state, "XMLreadStream", true);
    feed(parser.get(), "XMLreadStream", [&](void* buffer) {
        std::memset(buffer, 0, kPieceBytes);
        unsigned long done = 0;
        // A failing read ends the input as if the stream were exhausted.
        if (!stream->Read(buffer, kPieceBytes, &done)) return 0;
        return int(done);
    });
}

void QONStream2XMLStream(IStream* input, IStream* output) {
    QonNode temporary;
    QONreadStream(input, temporary, nullptr, true);
    XMLwriteStream(output, temporary, "windows-1251");
}

} // namespace qon
