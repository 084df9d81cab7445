#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Memory shared by all copies of a program run by the same user: a POSIX
// shared-memory object named with the product prefix, the program and the
// user id, mode 0600, zero-filled when first created.
class SharedMemory {
public:
    static std::unique_ptr<SharedMemory> Open(std::string_view program, size_t size, int* errorCode = nullptr);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const noexcept { return data_; }
    size_t Size() const noexcept { return size_; }
    bool CreatedHere() const noexcept { return created_; }
    static std::string ObjectName(std::string_view program);

private:
    SharedMemory(void* data, size_t size, bool created) : data_(data), size_(size), created_(created) {}
    void* data_;
    size_t size_;
    bool created_;
};

} // namespace platform
