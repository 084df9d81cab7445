#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cmlib {

// Which facts make a single-instance object name unique.
enum ExclusiveFlags : uint32_t {
    EXCL_SESSION = 1, // logon session
    EXCL_DESKTOP = 2, // desktop (the X display)
    EXCL_USER = 4,    // domain and user
};

inline constexpr size_t kExclusiveNameSize = 260;
// The desktop part of a name when the desktop can't be read (no X display).
inline constexpr std::string_view kNoDesktopName = "Win9x";

// The facts the name is built from; nullopt-like empty optionals mean "could
// not be read" and give the fallbacks.
struct ExclusiveNameFacts {
    bool hasDesktop = false;
    std::string desktop;
    bool hasSession = false;
    uint64_t session = 0;
    bool hasUser = false;
    std::string user;
    bool hasDomain = false;
    std::string domain;

    static ExclusiveNameFacts OfThisProcess();
};

// base + "-" desktop (or "-Win9x") + "-%08x%08x" session + "-domain-user",
// in that order whatever the order of the flags, within 260 characters.
std::string ExclusiveObjectName(std::string_view base, uint32_t flags, const ExclusiveNameFacts& facts);
std::string ExclusiveObjectName(std::string_view base, uint32_t flags);

// The C form: writes into an area of kExclusiveNameSize characters; nullptr
// with errno EINVAL when no area is given.
char* GetExclusiveObjectName(const char* base, char* area, uint32_t flags);

} // namespace cmlib
