#pragma once

#include <cstddef>

#include "qon/export.h"

namespace qon {

// Zero-terminated byte string. Short contents (up to 15 bytes) live inside the
// object, longer ones in a block from general memory, so that a tree of short
// names and values costs no allocation per string.
class QON_API qon_string {
public:
    qon_string(const char* s = 0);
    qon_string(const unsigned char* s);
    // Exactly n bytes of s (zero bytes included), for callers that know the
    // length already.
    qon_string(const char* s, std::size_t n);
    qon_string(const qon_string& other);
    qon_string(qon_string&& other) noexcept;
    virtual ~qon_string();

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

    int length() const;
    int size() const { return length(); }
    const char* c_str() const;
    char operator[](unsigned pos) const { return c_str()[pos]; }

    void replace(unsigned pos, char c);
    void replace(unsigned pos, wchar_t c);
    void resize(unsigned n);
    void trim();
    void release();

private:
    static constexpr std::size_t kInlineCapacity = 15;
    static constexpr unsigned char kHeapTag = 0x80;

    bool onHeap() const { return (raw_[15] & kHeapTag) != 0; }
    char* data();
    const char* data() const;
    std::size_t capacity() const;
    void setHeap(char* p, std::size_t length, std::size_t capacity);
    void setLength(std::size_t n);
    void reserve(std::size_t n);
    void appendBytes(const char* s, std::size_t n);
    void freeStorage();
    void becomeEmpty();

    // Inline form: bytes 0..14 hold the contents, byte 15 holds 15 - length
    // (so a 15-byte string is terminated by that byte). Heap form: pointer,
    // 32-bit length, 32-bit capacity whose top bit (byte 15) is kHeapTag.
    alignas(8) unsigned char raw_[16];
};

} // namespace qon
