// Gathers pieces of a file and writes them with as few writev calls as
// possible, or copies them into memory. Pieces are referenced, not copied,
// until the next flush; small converted pieces live in a staging buffer.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kzlib {

class FileSink final {
public:
    FileSink(int fd, std::vector<uint8_t>& staging);
    // Into `capacity` bytes at `memory`; more than that fails with EOVERFLOW.
    FileSink(uint8_t* memory, std::size_t capacity, std::vector<uint8_t>& staging);
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // `data` must stay valid until the next flush.
    void add(const void* data, std::size_t bytes);
    void addZeros(std::size_t bytes);
    // Room for `bytes` bytes that are written in order with the added pieces.
    uint8_t* stage(std::size_t bytes);
    // False once any write has failed (errno says why); later pieces are dropped.
    bool flush();
    bool failed() const { return failed_; }

private:
    bool writeAll();
    bool copyAll();

    int fd_ = -1;
    uint8_t* memory_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<uint8_t>& staging_;
    std::size_t staged_ = 0;
    std::vector<iovec> pieces_;
    bool failed_ = false;
};

} // namespace kzlib
