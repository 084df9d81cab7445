/*
 * Writes a tree as XML through any sink with put(data, size). write_xml emits the declaration,
 * then walks the tree depth first with an explicit stack: enter writes a node's tag, attributes
 * and text, and leave writes the closing tag of nodes that have content. The public functions
 * differ only in the sink: a file or stdout, an IStream (never indented, then flushed), a
 * bufstream filled apart and handed over, or a block copied out through the caller's allocator.
 */
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "qon/binary/binary_format.h"
#include "qon/node/qon_error.h"
#include "qon/streams/file_handle.h"
#include "qon/streams/sinks.h"
#include "qon/xml/xml.h"

namespace qon {

namespace {

constexpr const char* kDefaultEncoding = "windows-1251";
constexpr std::string_view kCdataName = "!CDATA";

// Names lose leading spaces and tabs and trailing spaces, texts only leading spaces and tabs, and
// values are written as they are.
enum class trim_rule { name, text, value };

template <class Sink>
void put_escaped(Sink& sink, std::string_view s, trim_rule rule) {
    if (rule != trim_rule::value) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (rule == trim_rule::name)
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    }
    // plain marks the start of the run not yet written, so each run between escapes goes out in
    // one put: "a<b" becomes "a", "&lt;", "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* entity = nullptr;
        switch (s[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        default: continue;
        }
        sink.put(s.data() + plain, i - plain);
        sink.put(entity, std::strlen(entity));
        plain = i + 1;
    }
    sink.put(s.data() + plain, s.size() - plain);
}

template <class Sink>
void put(Sink& sink, std::string_view s) {
    sink.put(s.data(), s.size());
}

template <class Sink>
void indent_to(Sink& sink, bool indent, unsigned depth) {
    static const char spaces[] = "                                                                ";
    if (!indent) return;
    // Two spaces a level, written in pieces no longer than the constant: depth 3 gives six spaces.
    for (std::size_t left = 2 * std::size_t(depth); left > 0;) {
        std::size_t n = left < sizeof spaces - 1 ? left : sizeof spaces - 1;
        sink.put(spaces, n);
        left -= n;
    }
}

// A node with no children and empty text is written as a self-closing tag.
bool has_content(const QonNode& node) { return node.nodeCount() > 0 || *node.text() != '\0'; }

template <class Sink>
void write_xml(Sink& sink, const QonNode& root, const char* encoding, bool indent) {
    put(sink, "<?xml version=\"1.0\"");
    put(sink, " encoding=\"");
    put_escaped(sink, encoding && *encoding ? encoding : kDefaultEncoding, trim_rule::value);
    put(sink, "\"?>\n");

    auto enter = [&](const QonNode& node, unsigned depth) {
        indent_to(sink, indent, depth);
        // The section's text is written unescaped, the node's attributes are not written, and
        // leave writes nothing for it.
        if (kCdataName == node.name()) {
            put(sink, "<![CDATA[");
            put(sink, node.text());
            put(sink, "]]>\n");
            return;
        }
        put(sink, "<");
        put_escaped(sink, node.name(), trim_rule::name);
        for (unsigned i = 0; i < node.attrCount(); ++i) {
            put(sink, " ");
            put_escaped(sink, node.getAttrName(i, ""), trim_rule::name);
            put(sink, "=\"");
            put_escaped(sink, node.getAttrByPos(i, ""), trim_rule::value);
            put(sink, "\"");
        }
        put(sink, has_content(node) ? ">\n" : "/>\n");
        // The text goes on its own line, indented like the tag that holds it.
        if (*node.text()) {
            indent_to(sink, indent, depth);
            put_escaped(sink, node.text(), trim_rule::text);
            put(sink, "\n");
        }
    };
    auto leave = [&](const QonNode& node, unsigned depth) {
        if (kCdataName == node.name() || !has_content(node)) return;
        indent_to(sink, indent, depth);
        put(sink, "</");
        put_escaped(sink, node.name(), trim_rule::name);
        put(sink, ">\n");
    };

    // Explicit stack: (node, next child); the depth is the stack position.
    std::vector<std::pair<const QonNode*, unsigned>> stack;
    enter(root, 0);
    stack.emplace_back(&root, 0u);
    while (!stack.empty()) {
        // node and next refer into the vector; next is advanced before emplace_back because a push
        // may move the elements.
        auto& [node, next] = stack.back();
        const unsigned depth = unsigned(stack.size() - 1);
        // All children are written, so the element is closed and its entry popped.
        if (next >= node->nodeCount()) {
            leave(*node, depth);
            stack.pop_back();
            continue;
        }
        const QonNode* child = node->getChildNode(next++);
        enter(*child, depth + 1);
        stack.emplace_back(child, 0u);
    }
}

} // namespace

void XMLwriteFile(std::FILE* file, const QonNode& root, const char* encoding, bool indent) {
    // A null file writes to stdout.
    detail::file_sink sink(file ? file : stdout, nullptr);
    write_xml(sink, root, encoding, indent);
}

void XMLwriteFile(const char* fileName, const QonNode& root, const char* encoding, bool indent) {
    // A null name takes the same path as a failed open and throws with an empty name.
    file_ptr file(fileName ? std::fopen(fileName, "w") : nullptr);
    if (!file) {
        qon_string text("Cannot create file ");
        text << (fileName ? fileName : "");
        throw qon_error("XMLwriteFile()", text.c_str());
    }
    XMLwriteFile(file.get(), root, encoding, indent);
}

void XMLwriteStream(IStream* stream, const QonNode& root, const char* encoding) {
    if (!stream) return;
    detail::system_stream_sink sink(stream);
    write_xml(sink, root, encoding, false);
    sink.flush();
}

void XMLwriteStream(bufstream_base& stream, const QonNode& root, const char* encoding, bool indent) {
    // Writing goes into a separate bufstream, so the target is not touched until write_xml has
    // returned.
    bufstream built;
    detail::bufstream_sink sink(built);
    write_xml(sink, root, encoding, indent);
    stream.steal_from(built);
}

void XMLwriteBuffer(void*& data, unsigned& size, const QonNode& root, const char* encoding, void* (*alloc)(unsigned),
                    bool indent) {
    // The outputs are cleared first, so a throw leaves a null block of size zero.
    data = nullptr;
    size = 0;
    bufstream built;
    XMLwriteStream(built, root, encoding, indent);
    detail::copy_to_block(built, data, size, alloc);
}

} // namespace qon
