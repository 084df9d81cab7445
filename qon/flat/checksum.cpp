/*
 * Computes CRC-32 and MD5 checksums of a subtree by walking it in preorder and feeding each node's
 * name, then each attribute's name and value, to zlib or to an OpenSSL digest context. The strings
 * are fed without their terminators, and texts are not fed at all, so trees that differ only in
 * texts get the same checksums. Both checksums go through feed_checksum_input, so they always
 * cover the same bytes in the same order.
 */
#include "qon/flat/checksum.h"

#include <zlib.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

#include "qon/node/tree_walk.h"

namespace qon {

namespace {

// Feeds every byte of the checksum input to update(bytes, length).
template <class Update>
void feed_checksum_input(const QonNode& node, bool childrenOnly, Update&& update) {
    const auto start = childrenOnly ? detail::walk_start::below_root : detail::walk_start::with_root;
    detail::walk_preorder(node, start, [&](const QonNode& n) {
        update(n.name());
        for (unsigned i = 0, count = n.attrCount(); i < count; ++i) {
            update(n.getAttrName(i, ""));
            update(n.getAttrByPos(i, ""));
        }
    });
}

struct md_ctx_free {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

} // namespace

unsigned long QONcalcCRC32(QonNode& node, bool childrenOnly) {
    // crc32 with a null buffer returns the starting value that the running CRC must begin from.
    uLong crc = crc32(0L, Z_NULL, 0);
    feed_checksum_input(node, childrenOnly, [&](const char* s) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(s), static_cast<uInt>(std::strlen(s)));
    });
    return crc;
}

char* QONcalcMD5(QonNode& node, char* const buffer, bool childrenOnly) {
    std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
    // A context that cannot be made or set up for MD5 is reported as an allocation failure. The
    // unique_ptr frees the context on every way out, exceptions from the walk included.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw std::bad_alloc();
    feed_checksum_input(node, childrenOnly, [&](const char* s) { EVP_DigestUpdate(ctx.get(), s, std::strlen(s)); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        buffer[2 * i] = hex[digest[i] >> 4];
        buffer[2 * i + 1] = hex[digest[i] & 15];
    }
    buffer[2 * length] = '\0';
    return buffer;
}

} // namespace qon
