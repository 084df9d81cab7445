#pragma once
#include "platform/shared_memory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kzint {

// The two window handles every copy of the program on one display shares: the
// settings window (written by the capture component) and the manual capture
// dialog. Both start as 0 and are not cleared when a process ends.
class SharedWindowHandles {
public:
    SharedWindowHandles();
    bool Ok() const noexcept { return memory_ != nullptr; }
    // Null when the shared memory could not be opened.
    uint32_t* Settings() const noexcept;
    uint32_t* Finder() const noexcept;
    // The name of the shared memory for the display this process talks to.
    static std::string ObjectName();

private:
    std::unique_ptr<platform::SharedMemory> memory_;
};

// A name a shared-memory object can carry: bytes other than letters, digits
// and ".", "_", ":", "-" (a display may be named by a socket path) become
// %XX, so distinct names stay distinct.
std::string EscapeObjectName(std::string_view name);

} // namespace kzint
