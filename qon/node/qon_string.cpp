/*
 * Implements both storage forms of qon_string: up to 15 bytes inside the object, or a heap form of
 * pointer, length and capacity. The heap block is either from malloc or, when the pooled bit is
 * set, from the node-data heap. Each mutator reaches new storage through reserve or
 * replaceStorage, and setLength keeps the zero terminator in place. assign and appendBytes also
 * accept a source that lies inside the string's own buffer.
 */
#include "qon/node/qon_string.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "qon/memory/heaps.h"

namespace qon {

// Bytes 12..15 read as a little-endian uint32 put byte 15 in the top bits, so setHeap's 0x80000000
// is exactly kHeapTag in raw_[15]; an inline byte 15 is at most 15, so that bit stays clear.
static_assert(std::endian::native == std::endian::little, "the heap tag shares the top byte of the capacity field");
// The pointer fills bytes 0..7 exactly, leaving the 32-bit length at 8 and the capacity at 12.
static_assert(sizeof(char*) == 8);

namespace {
// Lengths stay below kCapacityMask, so a capacity fits in the 30 bits under the pooled and heap
// bits.
constexpr std::size_t kMaxLength = 0x3FFFFFFE;
constexpr std::uint32_t kCapacityMask = 0x3FFFFFFFu;

int sign(int v) { return (v > 0) - (v < 0); }

std::size_t lengthOf(const char* s) { return s ? std::strlen(s) : 0; }

} // namespace

void qon_string::initLong(const char* s, std::size_t n) {
    // A null source gives an empty inline string, not a heap block.
    if (!s) {
        becomeEmpty();
        return;
    }
    if (n > kMaxLength) throw std::length_error("qon_string too long");
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) throw std::bad_alloc();
    // Here n is above 15. For n = 20 the copies cover bytes 0..15 and 4..19, which together are
    // the whole string.
    if (n <= 32) {
        // Two overlapping 16-byte copies: most longer values are paths and
        // the like, and a library call would cost more than the copy.
        std::memcpy(p, s, 16);
        std::memcpy(p + n - 16, s + n - 16, 16);
    } else {
        std::memcpy(p, s, n);
    }
    p[n] = '\0';
    // The capacity is exactly n and the block is from malloc, so the pooled bit stays clear.
    setHeap(p, n, n);
}

void qon_string::initNodeOwned(const char* s, std::size_t n) {
    becomeEmpty();
    if (!s) return;
    // Only null or n above 15 reach here, so replaceStorage always leaves the inline form.
    replaceStorage(n, true);
    std::memcpy(data(), s, n);
    setLength(n);
}

qon_string::qon_string(const unsigned char* s) : qon_string(reinterpret_cast<const char*>(s)) {}

// Goes through c_str, so a copy stops at the first zero byte; operator= from a qon_string does the
// same.
qon_string::qon_string(const qon_string& other) : qon_string(other.c_str()) {}

qon_string& qon_string::operator=(const qon_string& other) {
    if (this != &other) {
        const char* s = other.c_str();
        assign(s, lengthOf(s));
    }
    return *this;
}

// Takes the other's bytes as they are, pooled bit included, and leaves it empty and inline so its
// destructor frees nothing.
qon_string& qon_string::operator=(qon_string&& other) noexcept {
    if (this != &other) {
        freeStorage();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.becomeEmpty();
    }
    return *this;
}

qon_string& qon_string::operator=(const char* s) { return assign(s, lengthOf(s)); }

// A zero char still gives length 1.
qon_string& qon_string::operator=(char c) { return assign(&c, 1); }

qon_string& qon_string::operator+=(const qon_string& s) {
    const char* p = s.c_str();
    appendBytes(p, lengthOf(p));
    return *this;
}

qon_string& qon_string::operator+=(const char* s) { return append(s); }
qon_string& qon_string::operator+=(char c) { return append(1, c); }
qon_string& qon_string::operator<<(const qon_string& s) { return *this += s; }
qon_string& qon_string::operator<<(const char* s) { return append(s); }
qon_string& qon_string::operator<<(char c) { return append(1, c); }

qon_string& qon_string::append(const char* s) {
    appendBytes(s, lengthOf(s));
    return *this;
}

qon_string& qon_string::append(const char* s, unsigned n) {
    if (s) appendBytes(s, n);
    return *this;
}

qon_string& qon_string::append(unsigned count, char c) {
    const std::size_t old = static_cast<std::size_t>(length());
    reserve(old + count);
    std::memset(data() + old, c, count);
    setLength(old + count);
    return *this;
}

qon_string& qon_string::assign(const char* s, std::size_t n) {
    if (!s) n = 0;
    if (n <= kInlineCapacity && !onHeap()) {
        copy_short(raw_, s, n); // s may be a piece of our own contents
        setLength(n);
        return *this;
    }
    char* mine = data();
    if (mine && n && s >= mine && s < mine + capacity() + 1) {
        // A piece of our own contents: it always fits where it already is.
        std::memmove(mine, s, n);
        setLength(n);
        return *this;
    }
    // Dropping the old block first makes reserve see an inline string and allocate exactly n, not
    // grow by half.
    if (n > capacity() || data() == nullptr) {
        freeStorage();
        becomeEmpty();
    }
    reserve(n);
    if (n) std::memcpy(data(), s, n);
    setLength(n);
    return *this;
}

qon_string& qon_string::assign(const char* s, std::size_t n, detail::node_storage_t) {
    if (!s) n = 0;
    // What fits (possibly a piece of our own contents) stays where it is.
    if ((n <= kInlineCapacity && !onHeap()) || (data() && n <= capacity())) return assign(s, n);
    replaceStorage(n, true);
    std::memcpy(data(), s, n);
    setLength(n);
    return *this;
}

// Null on either side compares as "", so a released string equals an empty one.
int qon_string::compare(const char* s) const {
    const char* mine = c_str();
    return sign(std::strcmp(mine ? mine : "", s ? s : ""));
}

int qon_string::compare(const qon_string& s) const { return compare(s.c_str()); }

// A position at or past the length is ignored.
void qon_string::replace(unsigned pos, char c) {
    if (pos < static_cast<unsigned>(length())) data()[pos] = c;
}

void qon_string::replace(unsigned pos, wchar_t c) { replace(pos, static_cast<char>(c)); }

void qon_string::resize(unsigned n) {
    const std::size_t old = static_cast<std::size_t>(length());
    if (n > old) {
        append(static_cast<unsigned>(n - old), '\0');
    } else if (data()) {
        setLength(n);
    }
}

void qon_string::trim() {
    // Only tab, LF, CR and space count as blank: "  ab \n" becomes "ab".
    auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    char* p = data();
    if (!p) return;
    std::size_t end = static_cast<std::size_t>(length());
    while (end > 0 && blank(p[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && blank(p[begin])) ++begin;
    std::memmove(p, p + begin, end - begin);
    setLength(end - begin);
}

void qon_string::release() {
    freeStorage();
    // Leaves the heap form with a null pointer: c_str returns null, and reserve, assign and
    // appendBytes start again from an empty inline string.
    setHeap(nullptr, 0, 0);
}

std::size_t qon_string::capacity() const {
    // Capacity excludes the terminator; a heap block is always capacity + 1 bytes.
    if (!onHeap()) return kInlineCapacity;
    std::uint32_t c;
    std::memcpy(&c, raw_ + 12, sizeof c);
    return c & kCapacityMask;
}

bool qon_string::pooled() const {
    if (!onHeap()) return false;
    std::uint32_t c;
    std::memcpy(&c, raw_ + 12, sizeof c);
    return (c & kPooledBit) != 0;
}

void qon_string::setHeap(char* p, std::size_t length, std::size_t capacity, bool pooled) {
    const std::uint32_t n = static_cast<std::uint32_t>(length);
    const std::uint32_t c = static_cast<std::uint32_t>(capacity) | 0x80000000u | (pooled ? kPooledBit : 0u);
    std::memcpy(raw_, &p, sizeof p);
    std::memcpy(raw_ + 8, &n, sizeof n);
    std::memcpy(raw_ + 12, &c, sizeof c);
}

void qon_string::setLength(std::size_t n) {
    if (onHeap()) {
        const std::uint32_t v = static_cast<std::uint32_t>(n);
        std::memcpy(raw_ + 8, &v, sizeof v);
        data()[n] = '\0';
    } else {
        raw_[n] = 0;
        // For n = 3 the terminator goes in raw_[3] and byte 15 becomes 12; for n = 15 byte 15
        // becomes 0 and is itself the terminator.
        raw_[15] = static_cast<unsigned char>(kInlineCapacity - n);
    }
}

void qon_string::reserve(std::size_t n) {
    if (n > kMaxLength) throw std::length_error("qon_string too long");
    if (n <= capacity() && data()) return;
    if (!data()) becomeEmpty(); // released: start again from nothing
    if (n <= kInlineCapacity) return;
    const std::size_t old = static_cast<std::size_t>(length());
    // Leaving the object: exactly what is asked for, since most strings are
    // set once; growing on the heap: by half, for strings built piecewise.
    std::size_t want = onHeap() ? capacity() + capacity() / 2 : n;
    // A heap capacity of 20 grows to 30 when 25 bytes are asked for, but to 40 when 40 are asked
    // for.
    if (want < n) want = n;
    if (want > kMaxLength) want = kMaxLength;
    // Only malloc blocks grow with realloc; pooled and inline contents move through a temporary
    // string.
    if (onHeap() && !pooled()) {
        char* p = static_cast<char*>(std::realloc(data(), want + 1));
        if (!p) throw std::bad_alloc();
        setHeap(p, old, want);
        return;
    }
    qon_string grown;
    // The temporary keeps the pooled state: inline contents go to general memory and pooled
    // contents stay in the node-data heap.
    grown.replaceStorage(want, pooled());
    std::memcpy(grown.data(), data(), old);
    grown.setLength(old);
    freeStorage();
    // Taking the temporary's bytes and then emptying it keeps its destructor from freeing the new
    // block.
    std::memcpy(raw_, grown.raw_, sizeof raw_);
    grown.becomeEmpty();
}

void qon_string::replaceStorage(std::size_t n, bool nodeOwned) {
    if (n > kMaxLength) throw std::length_error("qon_string too long");
    freeStorage();
    becomeEmpty();
    if (n <= kInlineCapacity) return;
    // A node's strings take node-data heap blocks while that heap exists: no
    // general-memory call for the short ones, and all of them go with the
    // heaps when a program discards its trees by destroying the heaps.
    if (nodeOwned && detail::heap_exists(heap_kind::node_data)) {
        char* p = static_cast<char*>(detail::heap_allocate(heap_kind::node_data, n + 1));
        // The new block holds an empty string until the caller copies into it and sets the length.
        p[0] = '\0';
        setHeap(p, 0, n, true);
        return;
    }
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) throw std::bad_alloc();
    p[0] = '\0';
    setHeap(p, 0, n);
}

void qon_string::appendBytes(const char* s, std::size_t n) {
    if (!s || n == 0) {
        // Null or empty input changes nothing, apart from turning a released string back into an
        // empty one.
        if (!data()) becomeEmpty();
        return;
    }
    const char* base = data();
    // The range includes the terminator's position, which a pointer to the end of the contents may
    // hold.
    const bool inside = base && s >= base && s <= base + capacity();
    const std::size_t offset = inside ? static_cast<std::size_t>(s - base) : 0;
    const std::size_t old = static_cast<std::size_t>(length());
    reserve(old + n);
    // reserve may have moved or reallocated the buffer, so the source is found again by its
    // offset.
    if (inside) s = data() + offset; // the storage may have moved
    std::memmove(data() + old, s, n);
    setLength(old + n);
}

void qon_string::freeStorage() {
    if (!onHeap()) return;
    if (pooled())
        detail::heap_deallocate(heap_kind::node_data, data(), capacity() + 1);
    else
        std::free(data());
}

} // namespace qon
