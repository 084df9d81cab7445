#pragma once

#include <cstdio>
#include <memory>

namespace qon {

struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
// An open standard library file stream, closed when the owner goes.
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

} // namespace qon
