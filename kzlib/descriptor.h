// Files the captures are written to.
#pragma once

namespace kzlib {

// True when `fd` is open and may be written.
bool writableDescriptor(int fd);

// Creates (or truncates) the file for reading and writing, locked against other
// captures until it is closed; -1 with errno on failure (EBUSY: in use).
int createCaptureFile(const char* path);

// Owns a descriptor for the length of one call.
class Descriptor final {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    // Closes now; false with errno set when the close reports an error (a
    // write that failed only when the data left the cache, as on NFS).
    bool close();

private:
    int fd_;
};

} // namespace kzlib
