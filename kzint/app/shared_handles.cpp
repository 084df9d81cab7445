/*
 * Opens, per display, a shared memory block of two 32-bit window ids and hands out pointers to its
 * slots: settings at index 0, finder at index 1.
 */
#include "kzint/app/shared_handles.h"
#include "cmlib/service/exclusive_name.h"

namespace kzint {

namespace {
constexpr size_t kHandleCount = 2;

bool Plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
}
} // namespace

std::string EscapeObjectName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    for (unsigned char c : name) {
        if (Plain(c)) {
            escaped += char(c);
        } else {
            // "%" is not plain and is escaped too, so a name holding "%2F" can't collide with one
            // holding "/"; "/tmp/.X11-unix/X0" becomes "%2Ftmp%2F.X11-unix%2FX0".
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xf];
        }
    }
    return escaped;
}

// Window ids mean something only on their own display: one pair per display.
std::string SharedWindowHandles::ObjectName() {
    return EscapeObjectName(cmlib::ExclusiveObjectName("kzint", cmlib::EXCL_DESKTOP));
}

SharedWindowHandles::SharedWindowHandles()
    : memory_(platform::SharedMemory::Open(ObjectName(), kHandleCount * sizeof(uint32_t))) {}

uint32_t* SharedWindowHandles::Settings() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) : nullptr;
}

uint32_t* SharedWindowHandles::Finder() const noexcept {
    return memory_ ? static_cast<uint32_t*>(memory_->Data()) + 1 : nullptr;
}

} // namespace kzint
