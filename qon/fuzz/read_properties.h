#pragma once

// Properties every input of the binary readers must have, checked by the
// fuzz target and replayed over the committed corpus by the unit tests:
// - reading a block either fills a tree or fails with qon_error;
// - whatever was read writes back to a document that reads into the same
//   tree again (same document bytes and checksums);
// - the file reader, given the same bytes, succeeds only where the memory
//   reader does, and then reads the same tree;
// - the memory reader reads the same tree with the private heaps;
// - the edits of tree_edits.h do what they say on a tree read without the
//   heaps and on one read with them, and leave the two trees equal.
// Returns the first property broken, or none.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qon/fuzz/tree_edits.h"
#include "qon/qon.h"

namespace qon_fuzz {

inline void* alloc_block(unsigned n) { return std::malloc(n); }

inline std::string document_of(const qon::QonNode& root, const char* encoding) {
    void* doc = nullptr;
    unsigned size = 0;
    qon::QONwriteBuffer(doc, size, root, alloc_block, encoding);
    std::string out(static_cast<char*>(doc), size);
    std::free(doc);
    return out;
}

inline bool read_as_file(const std::uint8_t* data, std::size_t size, qon::QonNode& root, qon::qon_string& encoding) {
    if (size == 0) return false;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f) return false;
    bool ok = true;
    try {
        qon::QONreadFile(f, root, &encoding, true);
    } catch (const qon::qon_error&) {
        ok = false;
    }
    std::fclose(f);
    return ok;
}

inline const char* broken_read_property(const std::uint8_t* data, std::size_t size) {
    std::vector<char> input(data, data + size);
    qon::QonNode root("previous");
    root.setAttr("kept", "1");
    qon::qon_string encoding;
    const bool clear = size % 2 == 0; // both merging and clearing reads
    bool complete = true;
    try {
        qon::QONreadBuffer(input.empty() ? nullptr : input.data(), static_cast<unsigned>(input.size()), root, &encoding,
                           clear);
    } catch (const qon::qon_error&) {
        complete = false;
    }
    const char* enc = complete ? encoding.c_str() : nullptr;
    char md5[33], md5Again[33];
    const unsigned long crc = qon::QONcalcCRC32(root, false);
    qon::QONcalcMD5(root, md5, false);

    const std::string doc = document_of(root, enc);
    qon::QonNode again;
    qon::QONreadBuffer(const_cast<char*>(doc.data()), static_cast<unsigned>(doc.size()), again, nullptr, true);
    if (qon::QONcalcCRC32(again, false) != crc) return "CRC-32 changed in a round trip";
    if (std::strcmp(qon::QONcalcMD5(again, md5Again, false), md5) != 0) return "MD5 changed in a round trip";
    if (document_of(again, enc) != doc) return "document changed in a round trip";

    qon::QonNode fromFile;
    qon::qon_string fileEncoding;
    if (read_as_file(data, size, fromFile, fileEncoding)) {
        if (!complete) return "the file reader accepted what the memory reader refused";
        if (clear && document_of(fromFile, fileEncoding.c_str()) != doc) return "the file reader read another tree";
    }

    if (complete && clear) {
        qon::QonNode edited;
        qon::QONreadBuffer(input.data(), static_cast<unsigned>(input.size()), edited, nullptr, true);
        if (const char* broken = broken_edit_property(edited, data, size)) return broken;

        qon::CreateQonHeaps(65536);
        std::string withHeaps;
        const char* brokenWithHeaps = nullptr;
        {
            qon::QonNode fromHeaps;
            qon::QONreadBuffer(input.data(), static_cast<unsigned>(input.size()), fromHeaps, nullptr, true);
            withHeaps = document_of(fromHeaps, enc);
            brokenWithHeaps = broken_edit_property(fromHeaps, data, size);
            if (!brokenWithHeaps && !same_tree(edited, fromHeaps))
                brokenWithHeaps = "the same edits with the private heaps give another tree";
        }
        qon::DestroyQonHeaps();
        if (withHeaps != doc) return "the memory reader read another tree with the private heaps";
        if (brokenWithHeaps) return brokenWithHeaps;
    }
    return nullptr;
}

} // namespace qon_fuzz
