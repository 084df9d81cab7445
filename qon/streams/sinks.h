#pragma once

#include <cstdio>
#include <new>
#include <vector>

#include "qon/node/qon_error.h"
#include "qon/streams/bufstream.h"
#include "qon/streams/system_stream.h"
#include "qon/streams/textstream.h"

// Where the document writers put their bytes.
namespace qon::detail {

// Writes to a standard library file; a short write throws qon_error with the
// given where-part, or is ignored when there is none.
class file_sink {
public:
    file_sink(std::FILE* f, const char* errorWhere) : file_(f), errorWhere_(errorWhere) { flockfile(file_); }
    ~file_sink() { funlockfile(file_); }
    file_sink(const file_sink&) = delete;
    file_sink& operator=(const file_sink&) = delete;
    void put(const char* s, std::size_t n) {
        if (fwrite_unlocked(s, 1, n, file_) != n && errorWhere_) throw qon_error(errorWhere_, "Output error");
    }

private:
    std::FILE* file_;
    const char* errorWhere_;
};

class bufstream_sink {
public:
    explicit bufstream_sink(bufstream_base& s) : stream_(s) {}
    void put(const char* s, std::size_t n) { detail::write_all(stream_, s, static_cast<unsigned>(n)); }

private:
    bufstream_base& stream_;
};

// Collects small fields into blocks so that the stream sees few large writes;
// the results of the writes are not checked.
class system_stream_sink {
public:
    explicit system_stream_sink(IStream* s) : stream_(s) { block_.reserve(kBlock); }
    void put(const char* s, std::size_t n) {
        if (block_.size() + n > kBlock) flush();
        if (n > kBlock) {
            unsigned long done;
            stream_->Write(s, static_cast<unsigned long>(n), &done);
            return;
        }
        block_.insert(block_.end(), s, s + n);
    }
    void flush() {
        unsigned long done;
        if (!block_.empty()) stream_->Write(block_.data(), static_cast<unsigned long>(block_.size()), &done);
        block_.clear();
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    IStream* stream_;
    std::vector<char> block_;
};

// Hands a built document to the caller as a block from its allocator, with a
// zero byte after the document.
inline void copy_to_block(bufstream& built, void*& data, unsigned& size, void* (*alloc)(unsigned)) {
    data = nullptr;
    size = 0;
    const unsigned n = built.ncount();
    auto* block = static_cast<char*>(alloc(n + 1));
    if (!block) throw std::bad_alloc();
    built.read(block, n);
    block[n] = '\0';
    data = block;
    size = n;
}

} // namespace qon::detail
