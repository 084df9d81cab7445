#pragma once
#include <cstdlib>
#include <string_view>

namespace platform::testing {

// On a CI machine (CI=true) a test whose setup can't start must fail, not skip.
inline bool SkipIsFailure() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

} // namespace platform::testing
