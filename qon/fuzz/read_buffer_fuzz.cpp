// libFuzzer target: any input either reads into a tree or fails with
// qon_error; a tree that was read writes back to a document that reads into
// an identical tree again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qon/qon.h"

namespace {

void* alloc_block(unsigned n) { return std::malloc(n); }

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);
    qon::QonNode root("previous");
    root.setAttr("kept", "1");
    qon::qon_string encoding;
    bool complete = true;
    try {
        qon::QONreadBuffer(input.empty() ? nullptr : input.data(), static_cast<unsigned>(input.size()), root,
                           &encoding, size % 2 == 0);
    } catch (const qon::qon_error&) {
        complete = false;
    }
    char md5[33];
    const unsigned long crc = qon::QONcalcCRC32(root, false);
    qon::QONcalcMD5(root, md5, false);

    void* doc = nullptr;
    unsigned docSize = 0;
    qon::QONwriteBuffer(doc, docSize, root, alloc_block, complete ? encoding.c_str() : nullptr);
    qon::QonNode again;
    qon::QONreadBuffer(doc, docSize, again, nullptr, true);
    check(qon::QONcalcCRC32(again, false) == crc);
    char md5Again[33];
    check(std::strcmp(qon::QONcalcMD5(again, md5Again, false), md5) == 0);

    void* doc2 = nullptr;
    unsigned docSize2 = 0;
    qon::QONwriteBuffer(doc2, docSize2, again, alloc_block, complete ? encoding.c_str() : nullptr);
    check(docSize2 == docSize && std::memcmp(doc, doc2, docSize) == 0);
    std::free(doc);
    std::free(doc2);
    return 0;
}
