#include "kzint/app/shared_handles.h"
#include "cmlib/service/exclusive_name.h"

namespace kzint {

namespace {
constexpr size_t kHandleCount = 2;
}

// Window ids mean something only on their own display: one pair per display.
SharedWindowHandles::SharedWindowHandles()
    : memory_(platform::SharedMemory::Open(cmlib::ExclusiveObjectName("kzint", cmlib::EXCL_DESKTOP),
                                           kHandleCount * sizeof(uint32_t))) {}

uint32_t* SharedWindowHandles::Settings() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) : nullptr;
}

uint32_t* SharedWindowHandles::Finder() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) + 1 : nullptr;
}

} // namespace kzint
