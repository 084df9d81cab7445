#pragma once
#include "platform/process.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform::testing {

// A scratch folder of one test holding a private registry root
// (GLASSPANE_REGISTRY points at its "registry" sub-folder); both go with it.
class ScratchRegistry {
public:
    explicit ScratchRegistry(const std::string& tag)
        : folder_(std::filesystem::temp_directory_path() / ("gp-" + tag + "-" + NewUuidText())) {
        std::filesystem::create_directories(folder_);
        ::setenv("GLASSPANE_REGISTRY", (folder_ / "registry").c_str(), 1);
    }
    ~ScratchRegistry() {
        ::unsetenv("GLASSPANE_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    const std::filesystem::path& Folder() const noexcept { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace platform::testing
