#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using platform::NamedEvent;
using platform::ResetMode;

namespace {

std::string UniqueName(const char* what) {
    return std::string("test.") + what + "." + platform::NewUuidText();
}

// Runs body in a forked child; returns its exit status.
template <typename Body>
int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(NamedEvent, SecondCreateReportsExistsAndAPeerSetsIt) {
    const std::string name = UniqueName("exists");
    NamedEvent::Status status;
    auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
    ASSERT_TRUE(owner);
    EXPECT_EQ(status, NamedEvent::Status::Created);
    EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status), nullptr);
    EXPECT_EQ(status, NamedEvent::Status::AlreadyExists);

    EXPECT_FALSE(owner->State().IsSet());
    EXPECT_EQ(InChild([&] { return platform::SetNamedEvent(name) ? 0 : 1; }), 0);
    EXPECT_TRUE(owner->State().Wait(5000));
    EXPECT_TRUE(owner->State().IsSet()) << "manual reset: it stays set";
}

TEST(NamedEvent, NameIsFreeAgainAfterTheOwnerIsKilled) {
    const std::string name = UniqueName("killed");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        NamedEvent::Status status;
        auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
        char ok = owner ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(platform::NamedEventExists(name));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(platform::NamedEventExists(name));
    NamedEvent::Status status;
    EXPECT_TRUE(NamedEvent::Create(name, ResetMode::Manual, &status));
    EXPECT_EQ(status, NamedEvent::Status::Created);
    close(ready[0]);
    close(ready[1]);
}

TEST(NamedEvent, APeerOfAnotherUserCannotSetIt) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string name = UniqueName("foreign");
    NamedEvent::Status status;
    auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
    ASSERT_TRUE(owner);
    int rc = InChild([&] {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 2;
        return platform::SetNamedEvent(name) ? 0 : 1;
    });
    // The owner may close the connection before the byte is sent, so the
    // sender's own result tells nothing; the event is what counts.
    EXPECT_NE(rc, 2) << "could not drop to nobody";
    EXPECT_FALSE(owner->State().Wait(500)) << "a foreign peer cannot set the event";
    EXPECT_EQ(InChild([&] { return platform::SetNamedEvent(name) ? 0 : 1; }), 0);
    EXPECT_TRUE(owner->State().Wait(5000)) << "while the owner's own user can set it";
}

TEST(NamedEvent, CheckingTheHolderDoesNotSetTheEvent) {
    const std::string name = UniqueName("check");
    NamedEvent::Status status;
    auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
    ASSERT_TRUE(owner);
    for (int i = 0; i < 3; ++i) {
        int error = 0;
        EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status, &error), nullptr);
        EXPECT_EQ(status, NamedEvent::Status::AlreadyExists);
    }
    EXPECT_FALSE(owner->State().Wait(300));
}

TEST(NamedEvent, ANameHeldByAnotherUserIsNotTakenForOurs) {
    if (geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string name = UniqueName("squatted");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char ok = 0;
        std::unique_ptr<NamedEvent> holder;
        if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
            NamedEvent::Status status;
            holder = NamedEvent::Create(name, ResetMode::Manual, &status);
            ok = holder ? 1 : 0;
        }
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 1) << "the other user's holder did not start";

    NamedEvent::Status status = NamedEvent::Status::Created;
    int error = 0;
    EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status, &error), nullptr);
    EXPECT_EQ(status, NamedEvent::Status::Failed);
    EXPECT_EQ(error, EACCES);
}

TEST(NamedEvent, LongNamesAreHashedIntoTheSocketLimit) {
    std::string longA(300, 'a'), longB = longA;
    longB.back() = 'b';
    EXPECT_LE(NamedEvent::SocketName(longA).size(), 107u);
    EXPECT_NE(NamedEvent::SocketName(longA), NamedEvent::SocketName(longB));
    NamedEvent::Status status;
    auto a = NamedEvent::Create(longA + platform::NewUuidText(), ResetMode::Manual, &status);
    EXPECT_TRUE(a);
}

TEST(SharedMemory, CopiesSeeEachOthersData) {
    const std::string program = "test-" + platform::NewUuidText();
    auto first = platform::SharedMemory::Open(program, 64);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->CreatedHere());
    EXPECT_EQ(static_cast<char*>(first->Data())[0], 0) << "zero-filled";
    std::strcpy(static_cast<char*>(first->Data()), "window 42");
    int rc = InChild([&] {
        auto second = platform::SharedMemory::Open(program, 64);
        return second && !second->CreatedHere() &&
                       std::strcmp(static_cast<char*>(second->Data()), "window 42") == 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(rc, 0);
    shm_unlink(platform::SharedMemory::ObjectName(program).c_str());
}
