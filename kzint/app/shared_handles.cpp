#include "kzint/app/shared_handles.h"

namespace kzint {

namespace {
constexpr size_t kHandleCount = 2;
}

SharedWindowHandles::SharedWindowHandles()
    : memory_(platform::SharedMemory::Open("kzint", kHandleCount * sizeof(uint32_t))) {}

uint32_t* SharedWindowHandles::Settings() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) : nullptr;
}

uint32_t* SharedWindowHandles::Finder() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) + 1 : nullptr;
}

} // namespace kzint
