#pragma once

#include <cstdint>
#include <utility>

#include "qon/export.h"

namespace qon {

enum class seek_origin { begin, current, end };

struct stream_statistics {
    std::uint64_t size = 0;
};

// A reference-counted byte stream with a current position, the form in which
// other components hand documents to the library. A new stream has one
// reference, owned by whoever created it.
class QON_API IStream {
public:
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    // Both return false on failure; *done (when given) gets the bytes moved.
    virtual bool Read(void* data, unsigned long len, unsigned long* done) = 0;
    virtual bool Write(const void* data, unsigned long len, unsigned long* done) = 0;
    virtual bool Seek(std::int64_t move, seek_origin origin, std::uint64_t* newPosition) = 0;
    virtual bool Stat(stream_statistics* statistics) = 0;

protected:
    virtual ~IStream() = default;
};

// A stream over a growable block of memory.
QON_API IStream* CreateMemoryStream();

enum class file_stream_mode { read, create };
// A stream over a file: read opens an existing file read-only, create makes
// or truncates one for reading and writing. None when the file cannot be opened.
QON_API IStream* CreateFileStream(const char* path, file_stream_mode mode);

// Holds one reference.
class stream_ptr {
public:
    stream_ptr() = default;
    // Adopts a reference the caller owns (such as a new stream's).
    explicit stream_ptr(IStream* adopted) : p_(adopted) {}
    stream_ptr(const stream_ptr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    stream_ptr(stream_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    stream_ptr& operator=(stream_ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~stream_ptr() {
        if (p_) p_->Release();
    }

    IStream* get() const { return p_; }
    IStream* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    IStream* p_ = nullptr;
};

} // namespace qon
