/*
 * Opens the shared memory of one program for the current user and maps it read-write and shared.
 * Open first tries an exclusive create, to learn whether this call made the object. It falls back
 * to opening an existing one, refuses one owned by another user, and grows it when it is smaller
 * than asked. The destructor only unmaps.
 */
#include "platform/shared_memory.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

std::string SharedMemory::ObjectName(std::string_view program) {
    // For example, program "shot" under uid 1000 gives "/glasspane.shot.1000".
    return "/glasspane." + std::string(program) + "." + std::to_string(::geteuid());
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view program, size_t size, int* errorCode) {
    const std::string name = ObjectName(program);
    bool created = true;
    UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd && errno == EEXIST) {
        created = false;
        // This second open does not create, so it fails if the object vanished between the two
        // calls.
        fd.reset(::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600));
    }
    auto fail = [&] {
        // Reports errno from the call that failed, or the EACCES set just before.
        if (errorCode) *errorCode = errno;
        return nullptr;
    };
    if (!fd) return fail();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail();
    // Someone else's object of the same name must not be trusted.
    if (st.st_uid != ::geteuid()) {
        errno = EACCES;
        return fail();
    }
    // Growing is safe for every copy: ftruncate zero-fills the new part.
    if (size_t(st.st_size) < size && ::ftruncate(fd.get(), off_t(size)) != 0) return fail();
    // Maps exactly size bytes, even when an existing object is larger.
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) return fail();
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, created));
}

// Nothing here unlinks the name, so the object stays for later copies of the program.
SharedMemory::~SharedMemory() { ::munmap(data_, size_); }

} // namespace platform
