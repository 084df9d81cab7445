#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qon/export.h"

namespace qon {

namespace detail {
// Marks the storage of a string a node owns: a short block of it may come
// from the node-data heap (see CreateQonHeaps), which dies with the nodes.
struct node_storage_t {};
inline constexpr node_storage_t node_storage{};
} // namespace detail

// Zero-terminated byte string. Short contents (up to 15 bytes) live inside the
// object, longer ones in a block from general memory, so that a tree of short
// names and values costs no allocation per string.
class QON_API qon_string {
public:
    // Strings are made and dropped once per name, value and text of a tree,
    // so the short case is inline.
    qon_string(const char* s = 0) {
        if (s)
            init(s, std::strlen(s));
        else
            becomeEmpty();
    }
    qon_string(const unsigned char* s);
    // Exactly n bytes of s (zero bytes included), for callers that know the
    // length already.
    qon_string(const char* s, std::size_t n) { init(s, n); }
    qon_string(const char* s, std::size_t n, detail::node_storage_t) {
        if (s && n <= kInlineCapacity)
            init(s, n);
        else
            initNodeOwned(s, n);
    }
    qon_string(const qon_string& other);
    qon_string(qon_string&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.becomeEmpty();
    }
    ~qon_string() {
        if (onHeap()) freeStorage();
    }

    qon_string& operator=(const qon_string& other);
    qon_string& operator=(qon_string&& other) noexcept;
    qon_string& operator=(const char* s);
    qon_string& operator=(char c);

    qon_string& operator+=(const qon_string& s);
    qon_string& operator+=(const char* s);
    qon_string& operator+=(char c);
    qon_string& operator<<(const qon_string& s);
    qon_string& operator<<(const char* s);
    qon_string& operator<<(char c);

    qon_string& append(const char* s);
    qon_string& append(const char* s, unsigned n);
    qon_string& append(unsigned count, char c);

    // Replaces the contents by exactly n bytes of s (zero bytes included).
    qon_string& assign(const char* s, std::size_t n);
    qon_string& assign(const char* s, std::size_t n, detail::node_storage_t);

    int compare(const char* s) const;
    int compare(const qon_string& s) const;

    bool operator==(const qon_string& s) const { return compare(s) == 0; }
    bool operator!=(const qon_string& s) const { return compare(s) != 0; }
    bool operator<(const qon_string& s) const { return compare(s) < 0; }
    bool operator<=(const qon_string& s) const { return compare(s) <= 0; }
    bool operator>(const qon_string& s) const { return compare(s) > 0; }
    bool operator>=(const qon_string& s) const { return compare(s) >= 0; }
    bool operator==(const char* s) const { return compare(s) == 0; }
    bool operator!=(const char* s) const { return compare(s) != 0; }
    bool operator<(const char* s) const { return compare(s) < 0; }
    bool operator<=(const char* s) const { return compare(s) <= 0; }
    bool operator>(const char* s) const { return compare(s) > 0; }
    bool operator>=(const char* s) const { return compare(s) >= 0; }

    int length() const {
        if (!onHeap()) return static_cast<int>(kInlineCapacity - raw_[15]);
        std::uint32_t n;
        std::memcpy(&n, raw_ + 8, sizeof n);
        return static_cast<int>(n);
    }
    int size() const { return length(); }
    const char* c_str() const { return data(); }
    char operator[](unsigned pos) const { return c_str()[pos]; }

    void replace(unsigned pos, char c);
    void replace(unsigned pos, wchar_t c);
    void resize(unsigned n);
    void trim();
    void release();

private:
    static constexpr std::size_t kInlineCapacity = 15;
    static constexpr unsigned char kHeapTag = 0x80;
    // Beside the heap tag in the capacity field: the storage is a block of
    // the node-data heap, not of general memory.
    static constexpr std::uint32_t kPooledBit = 0x40000000u;

    bool onHeap() const { return (raw_[15] & kHeapTag) != 0; }
    char* data() {
        if (!onHeap()) return reinterpret_cast<char*>(raw_);
        char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    const char* data() const { return const_cast<qon_string*>(this)->data(); }
    void init(const char* s, std::size_t n) {
        if (s && n <= kInlineCapacity) {
            std::memset(raw_, 0, sizeof raw_);
            copy_short(raw_, s, n);
            raw_[15] = static_cast<unsigned char>(kInlineCapacity - n);
        } else {
            initLong(s, n);
        }
    }
    void initLong(const char* s, std::size_t n);
    void initNodeOwned(const char* s, std::size_t n);
    bool pooled() const;
    // Copies up to 15 bytes, loading everything before storing (so the
    // ranges may overlap), with two overlapping loads per width: names and
    // values are mostly this short, and a library call per copy costs more
    // than the copy.
    static void copy_short(unsigned char* to, const char* from, std::size_t n) {
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else if (n) {
            const char first = from[0], middle = from[n / 2], last = from[n - 1];
            to[0] = static_cast<unsigned char>(first);
            to[n / 2] = static_cast<unsigned char>(middle);
            to[n - 1] = static_cast<unsigned char>(last);
        }
    }
    std::size_t capacity() const;
    void setHeap(char* p, std::size_t length, std::size_t capacity, bool pooled = false);
    void setLength(std::size_t n);
    void reserve(std::size_t n);
    // Room for n bytes: exactly n when the storage has to be replaced.
    void replaceStorage(std::size_t n, bool nodeOwned);
    void appendBytes(const char* s, std::size_t n);
    void freeStorage();
    void becomeEmpty() {
        std::memset(raw_, 0, sizeof raw_);
        raw_[15] = kInlineCapacity;
    }

    // Inline form: bytes 0..14 hold the contents, byte 15 holds 15 - length
    // (so a 15-byte string is terminated by that byte). Heap form: pointer,
    // 32-bit length, 32-bit capacity whose top bit (byte 15) is kHeapTag and
    // whose next bit is kPooledBit.
    alignas(8) unsigned char raw_[16];
};

} // namespace qon
