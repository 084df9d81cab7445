/*
 * Tests the named event that marks a running instance, using a fresh base in each test so that
 * runs never meet. It checks when a name counts as running, that other processes see it taken, and
 * that a stop request sets the event for the holder's Wait. It also checks that other DISPLAY
 * values give other names unless the flags leave the desktop out. A name bound by another user's
 * process is reported as held, neither ours nor running.
 */
#include "cmlib/service/instance_event.h"
#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_stop.h"
#include "cmlib/service/instance_text.h"
#include "platform/process.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

using namespace cmlib;

namespace {
// The flag value for every call here except the one made with flags 1.
constexpr uint32_t kFlags = 3;
} // namespace

TEST(InstanceEvent, FirstTestCreatesLaterOnesSeeItRunning) {
    // A new UUID in the base keeps this run's names apart from earlier runs and from other tests.
    std::string base = "test-" + platform::NewUuidText();
    EXPECT_EQ(OpenOwnInstanceEvent(base, kFlags), nullptr);
    EXPECT_FALSE(IsInstanceEventRunning(base, kFlags));
    // Once OpenOwnInstanceEvent returns an event, the name counts as running.
    ASSERT_NE(OpenOwnInstanceEvent(base, kFlags), nullptr);
    EXPECT_TRUE(IsInstanceEventRunning(base, kFlags));

    // Another process finds the name taken.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child's exit code carries its answer back to the parent.
    if (child == 0) _exit(platform::NamedEventExists(ExclusiveObjectName(base, kFlags)) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InstanceEvent, StopRequestSetsTheRunningInstancesEvent) {
    std::string base = "test-" + platform::NewUuidText();
    const InstanceSelection selection{base, kFlags, {}};
    const ExclusiveNameFacts facts = ExclusiveNameFacts::OfThisProcess();
    // Before any holder exists, the stop request finds nothing.
    EXPECT_TRUE(StopRunningInstances(selection, facts, 0).empty()); // nobody runs
    ASSERT_FALSE(IsInstanceEventRunning(base, kFlags));
    platform::NamedEvent* event = OpenOwnInstanceEvent(base, kFlags);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->State().IsSet());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // This process goes on running: the request reaches it, and it is still there.
    if (child == 0) {
        // The child asks with a zero wait; the holder is the parent test process, which keeps
        // running, so the one stop found is StillRunning.
        const std::vector<InstanceStop> stops = StopRunningInstances(selection, facts, 0);
        _exit(stops.size() == 1 && stops[0].outcome == InstanceStop::Outcome::StillRunning ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent sees the set event within 5000 ms.
    EXPECT_TRUE(event->State().Wait(5000));
    EXPECT_TRUE(event->State().IsSet()); // manual reset: it stays set
}

TEST(InstanceEvent, OtherDesktopsHaveTheirOwnEvent) {
    std::string base = "test-" + platform::NewUuidText();
    // DISPLAY is read on every call, so changing it between calls gives another event name.
    setenv("DISPLAY", ":91", 1);
    ASSERT_FALSE(IsInstanceEventRunning(base, kFlags));
    setenv("DISPLAY", ":92", 1);
    EXPECT_FALSE(IsInstanceEventRunning(base, kFlags));
    // Without the desktop flag both are the same object.
    EXPECT_FALSE(IsInstanceEventRunning(base, 1));
    setenv("DISPLAY", ":91", 1);
    // The call with flags 1 just before left the object behind, and DISPLAY doesn't enter a name
    // built without the desktop flag, so this call finds it.
    EXPECT_TRUE(IsInstanceEventRunning(base, 1));
}

TEST(InstanceEvent, ANameHeldByAnotherUserIsNeitherOursNorARunningInstance) {
    // Binding a name as another user takes root, so the test is skipped for everyone else.
    if (geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    std::string base = "test-" + platform::NewUuidText();
    InstanceTest test;
    {
        // The squatter binds the socket behind the event's name; leaving the scope ends it before
        // the Free check.
        platform::testing::OtherUsersSocket squatter(
            platform::NamedEvent::SocketName(ExclusiveObjectName(base, kFlags)));
        ASSERT_TRUE(squatter.Started());
        test = TestInstanceEvent(base, kFlags);
        EXPECT_EQ(test.state, InstanceState::HeldByOtherUser);
        // TestInstanceEvent learns the holder's uid and pid from the socket's peer.
        EXPECT_EQ(test.holder.uid, squatter.Uid());
        EXPECT_EQ(test.holder.pid, squatter.Pid());
        EXPECT_FALSE(IsInstanceEventRunning(base, kFlags));
        EXPECT_EQ(OpenOwnInstanceEvent(base, kFlags), nullptr);
    }
    // Once the squatter is gone the name is ours.
    EXPECT_EQ(TestInstanceEvent(base, kFlags).state, InstanceState::Free);
    EXPECT_NE(OpenOwnInstanceEvent(base, kFlags), nullptr);
    // The message names the other user and the socket.
    const std::string text = InstanceNameTakenText("kzautsvc", test);
    EXPECT_EQ(text.rfind("kzautsvc: process " + std::to_string(test.holder.pid) + " of another user (uid " +
                             std::to_string(test.holder.uid) + ", nobody) holds this user's instance name ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(platform::NamedEvent::SocketName(test.objectName)), std::string::npos) << text;

    // A holder that binds the name and never answers tells nothing of itself.
    base = "test-" + platform::NewUuidText();
    // BoundOnly binds without answering, so no uid or pid can be learned, and the message says so.
    platform::testing::OtherUsersSocket silent(platform::NamedEvent::SocketName(ExclusiveObjectName(base, kFlags)),
                                               platform::testing::OtherUsersSocket::Holds::BoundOnly);
    ASSERT_TRUE(silent.Started());
    test = TestInstanceEvent(base, kFlags);
    EXPECT_EQ(test.state, InstanceState::HeldByOtherUser);
    EXPECT_EQ(InstanceNameTakenText("kzautsvc", test)
                  .rfind("kzautsvc: a process that does not answer (not one of "
                         "this user's) holds this user's instance name ",
                         0),
              0u);
}
