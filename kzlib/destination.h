// Where a capture's BMP file goes: an open descriptor, or memory the caller
// reserves once the file's size is known.
#pragma once

#include "kzlib/kzlib.h"

namespace kzlib {

struct Destination {
    int fd = -1;
    kz_reserve reserve = nullptr;
    void* context = nullptr;

    static Destination descriptor(int fd) { return {fd, nullptr, nullptr}; }
    static Destination memory(kz_reserve reserve, void* context) { return {-1, reserve, context}; }
    bool inMemory() const { return reserve != nullptr; }
    // A descriptor that can be written, or a memory destination.
    bool usable() const;
};

} // namespace kzlib
