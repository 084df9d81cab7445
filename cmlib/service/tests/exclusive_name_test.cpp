/*
 * Checks how ExclusiveObjectName builds an instance object's name from a base and the flags. The
 * desktop comes first, then the session as sixteen hex digits, then the domain and the user, each
 * after a dash. Fixed facts are fed in, so the result doesn't depend on the real session. The last
 * test goes through GetExclusiveObjectName, which reads DISPLAY and fills an area the caller
 * provides.
 */
#include "cmlib/service/exclusive_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

using namespace cmlib;

namespace {
ExclusiveNameFacts AllFacts() {
    ExclusiveNameFacts facts;
    facts.hasDesktop = true;
    facts.desktop = ":7";
    facts.hasSession = true;
    facts.session = 0x3e7;
    facts.hasUser = true;
    facts.user = "anna";
    facts.hasDomain = true;
    facts.domain = "OFFICE";
    return facts;
}
} // namespace

TEST(ExclusiveObjectName, AppendsDesktopSessionAndUserInThatOrder) {
    // An arbitrary base; only its text is compared.
    const char* base = "7C19E4D2A83B4f1e8D5207BA61C9E3A4";
    ExclusiveNameFacts none; // nothing could be read
    ExclusiveNameFacts bigSession = AllFacts();
    bigSession.session = 0x123456789abcdef0ULL;
    struct Case {
        const char* name;
        uint32_t flags;
        ExclusiveNameFacts facts;
        std::string expected;
    };
    const std::string b = base;
    // With no facts read at all, the flags still give the fallback desktop text Win9x and nothing
    // more.
    const Case cases[] = {
        {"no flags", 0, AllFacts(), b},
        {"services' flags", EXCL_SESSION | EXCL_DESKTOP, AllFacts(), b + "-:7-00000000000003e7"},
        {"all flags", EXCL_USER | EXCL_SESSION | EXCL_DESKTOP, AllFacts(), b + "-:7-00000000000003e7-OFFICE-anna"},
        {"user only", EXCL_USER, AllFacts(), b + "-OFFICE-anna"},
        {"high half first", EXCL_SESSION, bigSession, b + "-123456789abcdef0"},
        {"no display, no session", EXCL_SESSION | EXCL_DESKTOP | EXCL_USER, none, b + "-Win9x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExclusiveObjectName(base, c.flags, c.facts), c.expected) << c.name;
}

TEST(ExclusiveObjectName, StaysWithinTheAreaNearItsLimit) {
    ExclusiveNameFacts facts = AllFacts();
    // Makes the desktop alone long enough to fill the area, leaving one byte for the terminator.
    facts.desktop = std::string(300, 'd');
    // The desktop fills the area; nothing else fits after it.
    std::string name = ExclusiveObjectName("base", EXCL_DESKTOP | EXCL_SESSION | EXCL_USER, facts);
    EXPECT_EQ(name.size(), kExclusiveNameSize - 1);
    EXPECT_EQ(name.substr(0, 5), "base-");

    // Length 250 is still below the session limit: the part is cut at the area's end.
    facts.desktop = std::string(250 - 5, 'd');
    name = ExclusiveObjectName("base", EXCL_DESKTOP | EXCL_SESSION, facts);
    // "base-" plus 245 d's is 250 characters; the session part is then cut at the area's end,
    // leaving a dash and the first eight of its sixteen digits.
    EXPECT_EQ(name, "base-" + facts.desktop + "-00000000");
    // From 251 on there is no session part.
    facts.desktop += "d";
    EXPECT_EQ(ExclusiveObjectName("base", EXCL_DESKTOP | EXCL_SESSION, facts), "base-" + facts.desktop);
    // The user part is added whole or not at all.
    facts.desktop = std::string(250, 'd');
    // A user part that doesn't fit whole is left out entirely.
    EXPECT_EQ(ExclusiveObjectName("base", EXCL_DESKTOP | EXCL_USER, facts), "base-" + facts.desktop);
}

TEST(GetExclusiveObjectName, FillsTheAreaOrFailsWithoutOne) {
    char area[kExclusiveNameSize];
    unsetenv("DISPLAY");
    EXPECT_STREQ(GetExclusiveObjectName("x", area, EXCL_DESKTOP), "x-Win9x");
    setenv("DISPLAY", ":12.0", 1);
    // The screen number after the dot is dropped, and a null base counts as an empty one.
    EXPECT_STREQ(GetExclusiveObjectName(nullptr, area, EXCL_DESKTOP), "-:12");
    errno = 0;
    // A null area returns null and sets errno to EINVAL.
    EXPECT_EQ(GetExclusiveObjectName("x", nullptr, EXCL_DESKTOP), nullptr);
    EXPECT_EQ(errno, EINVAL);
}
