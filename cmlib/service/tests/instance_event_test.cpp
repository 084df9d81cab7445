#include "cmlib/service/exclusive_name.h"
#include "cmlib/service/instance_event.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace cmlib;

namespace {
constexpr uint32_t kFlags = 3;
}

TEST(InstanceEvent, FirstTestCreatesLaterOnesSeeItRunning) {
    std::string base = "test-" + platform::NewUuidText();
    EXPECT_EQ(OpenOwnInstanceEvent(base, kFlags), nullptr);
    EXPECT_FALSE(IsInstanceEventRunning(base, kFlags));
    ASSERT_NE(OpenOwnInstanceEvent(base, kFlags), nullptr);
    EXPECT_TRUE(IsInstanceEventRunning(base, kFlags));

    // Another process finds the name taken.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(platform::NamedEventExists(ExclusiveObjectName(base, kFlags)) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InstanceEvent, SignalSetsTheRunningInstancesEvent) {
    std::string base = "test-" + platform::NewUuidText();
    EXPECT_FALSE(SignalInstanceEvent(base, kFlags));  // nobody runs
    ASSERT_FALSE(IsInstanceEventRunning(base, kFlags));
    platform::NamedEvent* event = OpenOwnInstanceEvent(base, kFlags);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->State().IsSet());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(SignalInstanceEvent(base, kFlags) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(event->State().Wait(5000));
    EXPECT_TRUE(event->State().IsSet());  // manual reset: it stays set
}

TEST(InstanceEvent, OtherDesktopsHaveTheirOwnEvent) {
    std::string base = "test-" + platform::NewUuidText();
    setenv("DISPLAY", ":91", 1);
    ASSERT_FALSE(IsInstanceEventRunning(base, kFlags));
    setenv("DISPLAY", ":92", 1);
    EXPECT_FALSE(IsInstanceEventRunning(base, kFlags));
    // Without the desktop flag both are the same object.
    EXPECT_FALSE(IsInstanceEventRunning(base, 1));
    setenv("DISPLAY", ":91", 1);
    EXPECT_TRUE(IsInstanceEventRunning(base, 1));
}
