/*
 * Builds names for single-instance objects. The base gets optional desktop, session and
 * domain-user parts, chosen by flags and always appended in that order. Facts come from the
 * platform and the environment, or from the caller. The result never passes kMaxLength, so the C
 * form's copy, terminator included, fits its 260-character area.
 */
#include "cmlib/service/exclusive_name.h"
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmlib {

namespace {
// One character is kept for the terminating zero.
constexpr size_t kMaxLength = kExclusiveNameSize - 1;
// The session part, a hyphen and 16 hex digits, is added only while the name is shorter than this.
constexpr size_t kSessionRoomLimit = 251;
// User and domain are each cut to 64 characters before the length check.
constexpr size_t kMaxUserPart = 64;
} // namespace

ExclusiveNameFacts ExclusiveNameFacts::OfThisProcess() {
    ExclusiveNameFacts facts;
    if (auto display = platform::DisplayName()) {
        facts.hasDesktop = true;
        facts.desktop = *display;
    }
    if (auto session = platform::AuditSessionId()) {
        facts.hasSession = true;
        facts.session = *session;
    }
    if (auto user = platform::UserName()) {
        facts.hasUser = true;
        facts.user = *user;
    }
    if (const char* domain = std::getenv("USERDOMAIN")) {
        facts.hasDomain = true;
        facts.domain = domain;
    }
    return facts;
}

std::string ExclusiveObjectName(std::string_view base, uint32_t flags, const ExclusiveNameFacts& facts) {
    std::string name(base.substr(0, kMaxLength));
    auto appendLimited = [&name](std::string_view text) {
        // When the name is full, room is 0 and nothing is appended.
        size_t room = kMaxLength > name.size() ? kMaxLength - name.size() : 0;
        name.append(text.substr(0, room));
    };
    if (flags & EXCL_DESKTOP) {
        appendLimited("-");
        appendLimited(facts.hasDesktop ? std::string_view(facts.desktop) : kNoDesktopName);
    }
    if ((flags & EXCL_SESSION) && facts.hasSession && name.size() < kSessionRoomLimit) {
        char text[24];
        // The 64-bit id is written as its high then low 32 bits, 8 hex digits each.
        std::snprintf(text, sizeof text, "-%08x%08x", unsigned(facts.session >> 32), unsigned(facts.session));
        appendLimited(text); // near the limit the session part is cut instead of overrunning the area
    }
    if ((flags & EXCL_USER) && facts.hasUser && facts.hasDomain) {
        std::string_view user = std::string_view(facts.user).substr(0, kMaxUserPart);
        std::string_view domain = std::string_view(facts.domain).substr(0, kMaxUserPart);
        // The domain-user part goes in whole or not at all; it is never cut.
        if (name.size() + user.size() + domain.size() + 3 <= kMaxLength) {
            name += "-";
            name += domain;
            name += "-";
            name += user;
        }
    }
    return name;
}

std::string ExclusiveObjectName(std::string_view base, uint32_t flags) {
    return ExclusiveObjectName(base, flags, ExclusiveNameFacts::OfThisProcess());
}

char* GetExclusiveObjectName(const char* base, char* area, uint32_t flags) {
    if (!area) {
        errno = EINVAL;
        return nullptr;
    }
    // A null base gives an empty base.
    std::string name = ExclusiveObjectName(base ? std::string_view(base) : std::string_view(), flags);
    std::memcpy(area, name.c_str(), name.size() + 1);
    return area;
}

} // namespace cmlib
