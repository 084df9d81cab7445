// Atom look-ups on a connection to a private X server, which the test stops:
// a server that takes requests and never answers them.
#include "x11/connection.h"
#include "kzlib/tests/x_scene.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using glasspane::x11::Connection;

namespace {

TEST(X11Connection, AnAtomLookupGivesUpAtItsDeadlineWhenTheServerStopsAnswering) {
    kzlib_test::PrivateXvfb server("320x240x24", {});
    kzlib_test::DisplayOverride display(server.display().c_str());
    Connection x;
    ASSERT_TRUE(x.Ok());
    const auto later = std::chrono::steady_clock::now() + 10s;
    const xcb_atom_t known = x.Atom("GLASSPANE_TEST_KNOWN", later);
    ASSERT_NE(known, XCB_ATOM_NONE);
    // With onlyIfExists the server answers XCB_ATOM_NONE for a name nobody interned; Atom caches
    // only non-NONE atoms, and this answered wait leaves the connection usable.
    EXPECT_EQ(x.Atom("GLASSPANE_TEST_NEVER_MADE", later, true), XCB_ATOM_NONE) << "only if it exists";
    EXPECT_TRUE(x.Usable());

    server.pause();
    const auto start = std::chrono::steady_clock::now();
    // Served from the cache filled by the look-up above, so no request reaches the paused server.
    EXPECT_EQ(x.Atom("GLASSPANE_TEST_KNOWN", start + 300ms), known) << "a known atom needs no answer";
    EXPECT_TRUE(x.Usable());
    // An uncached name needs a round trip; AwaitReply returns TimedOut once 300ms pass, and Atom
    // then sets abandoned_.
    EXPECT_EQ(x.Atom("GLASSPANE_TEST_NEW", start + 300ms), XCB_ATOM_NONE);
    const auto waited = std::chrono::steady_clock::now() - start;
    server.resume();
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(x.Usable()) << "a connection whose wait timed out is given up";
}

} // namespace
