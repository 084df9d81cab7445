#pragma once

// Properties every input of the XML readers must have, checked by the fuzz
// target and replayed over the committed corpus by the unit tests:
// - reading either fills a tree or fails with qon_error (file and buffer);
// - whatever was read writes back as XML that reads again into the same
//   structure: names, attribute names and children (values may differ where
//   the parser normalises white space the writer does not escape);
// - reading with the private heaps gives exactly the tree read without them;
// - the edits of tree_edits.h do what they say on a tree read without the
//   heaps and on one read with them, and leave the two trees equal.
// Returns the first property broken, or none.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qon/fuzz/tree_edits.h"
#include "qon/qon.h"

namespace qon_fuzz {

inline bool same_structure(const qon::QonNode& a, const qon::QonNode& b) {
    std::vector<std::pair<const qon::QonNode*, const qon::QonNode*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (std::string(x->name()) != y->name() || x->attrCount() != y->attrCount() || x->nodeCount() != y->nodeCount())
            return false;
        for (unsigned i = 0; i < x->attrCount(); ++i)
            if (std::string(x->getAttrName(i, "")) != y->getAttrName(i, "")) return false;
        for (unsigned i = 0; i < x->nodeCount(); ++i) stack.emplace_back(x->getChildNode(i), y->getChildNode(i));
    }
    return true;
}

// Reads through the file reader, as a document on disk would be.
inline bool read_xml_file(const void* data, std::size_t size, qon::QonNode& root) {
    std::FILE* file = fmemopen(const_cast<void*>(data), size, "rb");
    if (!file) return false;
    bool ok = true;
    try {
        qon::XMLreadFile(file, root, true);
    } catch (const qon::qon_error&) {
        ok = false;
    }
    std::fclose(file);
    return ok;
}

inline const char* broken_xml_property(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    qon::QonNode elementsOnly;
    try {
        qon::XMLreadBuffer(const_cast<std::uint8_t*>(data), unsigned(size), elementsOnly, true);
    } catch (const qon::qon_error&) {}
    qon::QonNode first;
    if (!read_xml_file(data, size, first)) return nullptr;

    qon::QonNode edited;
    read_xml_file(data, size, edited);
    if (const char* broken = broken_edit_property(edited, data, size)) return broken;

    qon::CreateQonHeaps(65536);
    const char* brokenWithHeaps = nullptr;
    {
        qon::QonNode withHeaps;
        if (!read_xml_file(data, size, withHeaps) || !same_tree(first, withHeaps))
            brokenWithHeaps = "reading with the private heaps gives another tree";
        else if (const char* broken = broken_edit_property(withHeaps, data, size))
            brokenWithHeaps = broken;
        else if (!same_tree(edited, withHeaps))
            brokenWithHeaps = "the same edits with the private heaps give another tree";
    }
    qon::DestroyQonHeaps();
    if (brokenWithHeaps) return brokenWithHeaps;

    void* written = nullptr;
    unsigned length = 0;
    qon::XMLwriteBuffer(
        written, length, first, "utf-8", [](unsigned n) { return std::malloc(n); }, true);
    qon::QonNode second;
    const char* broken = nullptr;
    if (!read_xml_file(written, length, second))
        broken = "the written document does not read";
    else if (!same_structure(first, second))
        broken = "the written document reads into another structure";
    std::free(written);
    return broken;
}

} // namespace qon_fuzz
