/*
 * Tests NamedEvent, a per-user named event whose owner holds an abstract socket named by
 * SocketName, and the calls around it: SetNamedEvent, NamedEventExists, ListNamedEvents, plus
 * SharedMemory. Peers run in forked children, through InChild or by hand, and cases that switch to
 * the user nobody or run a holder as another user need root and skip otherwise. OtherUsersSocket
 * holds one of our socket names as another user, to check that such a holder is reported rather
 * than taken for our owner. Every name carries a fresh UUID so runs do not collide.
 */
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/testing/other_users_socket.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

using platform::NamedEvent;
using platform::ResetMode;

namespace {

// The UUID suffix keeps names apart between cases and between runs.
std::string UniqueName(const char* what) { return std::string("test.") + what + "." + platform::NewUuidText(); }

// Runs body in a forked child; returns its exit status.
template <typename Body>
int InChild(Body body) {
    pid_t pid = fork();
    // The child leaves with _exit so it runs none of the parent's destructors or exit handlers it
    // inherited.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 when the child did not exit normally, which no exit code 0 to 255 can match.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Connects to an abstract socket and sends one byte; true when it connected.
bool SendOneByte(const std::string& socketName) {
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr;
    const socklen_t len = platform::AbstractSocketAddress(socketName, addr);
    // A failed socket call also returns false, since !fd is tested before connect.
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
    const char byte = 1;
    (void)!send(fd.get(), &byte, 1, MSG_NOSIGNAL);
    return true;
}

} // namespace

TEST(NamedEvent, SecondCreateReportsExistsAndAPeerSetsIt) {
    const std::string name = UniqueName("exists");
    NamedEvent::Status status;
    auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
    ASSERT_TRUE(owner);
    EXPECT_EQ(status, NamedEvent::Status::Created);
    // A second Create of a live name gives nullptr and AlreadyExists.
    EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status), nullptr);
    EXPECT_EQ(status, NamedEvent::Status::AlreadyExists);

    EXPECT_FALSE(owner->State().IsSet());
    // The event is set from another process, through the owner's socket.
    EXPECT_EQ(InChild([&] { return platform::SetNamedEvent(name) ? 0 : 1; }), 0);
    EXPECT_TRUE(owner->State().Wait(5000));
    // Waiting did not clear it: a manual event stays set.
    EXPECT_TRUE(owner->State().IsSet()) << "manual reset: it stays set";
}

TEST(NamedEvent, NameIsFreeAgainAfterTheOwnerIsKilled) {
    const std::string name = UniqueName("killed");
    int ready[2];
    // The pipe tells the parent when the child's event exists, so NamedEventExists is not asked
    // too early.
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        NamedEvent::Status status;
        auto owner = NamedEvent::Create(name, ResetMode::Manual, &status);
        char ok = owner ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        // The child holds the event until the SIGKILL, so none of its clean-up runs.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(platform::NamedEventExists(name));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The killed owner's socket closes with the process, which frees the name with no clean-up by
    // the owner.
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
    // The other user's own SetNamedEvent would look in its own namespace:
    // it connects to our socket by hand.
    const std::string socketName = NamedEvent::SocketName(name);
    int rc = InChild([&] {
        // Exit 2 means the switch to nobody failed and 3 that connect failed; 0 says nothing about
        // whether the byte arrived.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 2;
        return SendOneByte(socketName) ? 0 : 3;
    });
    // The owner may close the connection before the byte is sent, so the
    // sender's own result tells little; the event is what counts.
    EXPECT_NE(rc, 2) << "could not drop to nobody";
    EXPECT_NE(rc, 3) << "the foreign peer did not reach the owner";
    // 500 ms leaves the owner time to handle the byte had it accepted it.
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
        // Each Create finds the name held and checks the holder; none of these checks may set the
        // event, as the wait below shows.
        EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status, &error), nullptr);
        EXPECT_EQ(status, NamedEvent::Status::AlreadyExists);
    }
    EXPECT_FALSE(owner->State().Wait(300));
}

TEST(NamedEvent, ANameHeldByAnotherUserIsNotTakenForOurs) {
    if (geteuid() != 0) GTEST_SKIP() << "running a holder as another user needs root";
    using Holds = platform::testing::OtherUsersSocket::Holds;
    // Listening accepts connections, so its credentials can be read; BoundOnly holds the name
    // without listening, so a connect is refused.
    for (Holds holds : {Holds::Listening, Holds::BoundOnly}) {
        SCOPED_TRACE(holds == Holds::Listening ? "listening" : "bound only");
        const std::string name = UniqueName("squatted");
        // Abstract names are open to all: another user can bind ours first.
        platform::testing::OtherUsersSocket squatter(NamedEvent::SocketName(name), holds);
        ASSERT_TRUE(squatter.Started()) << "the other user's holder did not start";

        NamedEvent::Status status = NamedEvent::Status::Created;
        int error = 0;
        NamedEvent::Holder holder;
        EXPECT_EQ(NamedEvent::Create(name, ResetMode::Manual, &status, &error, &holder), nullptr);
        EXPECT_EQ(status, NamedEvent::Status::HeldByOtherUser);
        if (holds == Holds::BoundOnly) {
            // Nothing answers that could tell who it is.
            EXPECT_EQ(holder.uid, uid_t(-1));
            EXPECT_FALSE(platform::SetNamedEvent(name, &error));
            EXPECT_EQ(error, ECONNREFUSED);
            continue;
        }
        EXPECT_EQ(holder.uid, squatter.Uid());
        EXPECT_EQ(holder.pid, squatter.Pid());
        // Nor is a stop request sent to it.
        holder = {};
        EXPECT_FALSE(platform::SetNamedEvent(name, &error, &holder));
        // EACCES: the holder answered but runs as another user, so no request is sent.
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(holder.uid, squatter.Uid());
    }
}

TEST(NamedEvent, EachUserHasANamespaceOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "running a second user needs root";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string name = UniqueName("per-user");
    // The child is forked before this process has threads (the event's
    // acceptor): a child of a threaded process may find the allocator's lock
    // held for good, as the sanitizer build's does. It waits until our event exists.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[1]);
        char go;
        if (read(ready[0], &go, 1) != 1) _exit(4);
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
        // After the switch the socket name must begin with glasspane/ and nobody's uid; exit 3
        // otherwise.
        if (NamedEvent::SocketName(name).rfind("glasspane/" + std::to_string(nobody->pw_uid) + "/", 0) != 0) _exit(3);
        NamedEvent::Status theirs;
        _exit(NamedEvent::Create(name, ResetMode::Manual, &theirs) && theirs == NamedEvent::Status::Created ? 0 : 1);
    }
    close(ready[0]);
    NamedEvent::Status status;
    auto ours = NamedEvent::Create(name, ResetMode::Manual, &status);
    // The result is kept and asserted only after waitpid, so a failure here neither leaves the
    // child blocked on the pipe nor unreaped.
    const bool created = bool(ours);
    (void)!write(ready[1], "g", 1);
    close(ready[1]);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    ASSERT_TRUE(created);
    // Run as root, our socket names carry uid 0.
    EXPECT_EQ(NamedEvent::SocketName(name).rfind("glasspane/0/", 0), 0u);
    const int rc = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : -1;
    EXPECT_EQ(rc, 0) << "the same object name is free in another user's namespace";
}

TEST(NamedEvent, ListingShowsThisUsersEventsThatHaveAnOwner) {
    const std::string prefix = UniqueName("listed") + "-";
    NamedEvent::Status status;
    auto a = NamedEvent::Create(prefix + "a", ResetMode::Manual, &status);
    auto b = NamedEvent::Create(prefix + "b", ResetMode::Manual, &status);
    auto other = NamedEvent::Create(UniqueName("unlisted"), ResetMode::Manual, &status);
    ASSERT_TRUE(a && b && other);
    // Only names with the prefix and a live owner are listed; sorted since no order is assumed.
    std::vector<std::string> listed = platform::ListNamedEvents(prefix);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{prefix + "a", prefix + "b"}));
    b.reset();
    // Once b's owner is gone, b is no longer listed.
    EXPECT_EQ(platform::ListNamedEvents(prefix), std::vector<std::string>{prefix + "a"});
    if (geteuid() != 0) return;
    // A stranger's socket under our name is listed: it holds the name.
    platform::testing::OtherUsersSocket squatter(NamedEvent::SocketName(prefix + "c"));
    ASSERT_TRUE(squatter.Started());
    listed = platform::ListNamedEvents(prefix);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{prefix + "a", prefix + "c"}));
}

TEST(NamedEvent, LongNamesAreHashedIntoTheSocketLimit) {
    // Two 300-character names differing only in their last character.
    std::string longA(300, 'a'), longB = longA;
    longB.back() = 'b';
    // An abstract address spends its first sun_path byte on the leading zero, leaving 107 of the
    // 108 for the name.
    EXPECT_LE(NamedEvent::SocketName(longA).size(), 107u);
    // Shortening must keep the difference in the last character.
    EXPECT_NE(NamedEvent::SocketName(longA), NamedEvent::SocketName(longB));
    NamedEvent::Status status;
    // Create must still work with the shortened socket name; the UUID keeps the name fresh.
    auto a = NamedEvent::Create(longA + platform::NewUuidText(), ResetMode::Manual, &status);
    EXPECT_TRUE(a);
}

TEST(SharedMemory, CopiesSeeEachOthersData) {
    const std::string program = "test-" + platform::NewUuidText();
    auto first = platform::SharedMemory::Open(program, 64);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->CreatedHere());
    // A newly created object reads as zeros.
    EXPECT_EQ(static_cast<char*>(first->Data())[0], 0) << "zero-filled";
    std::strcpy(static_cast<char*>(first->Data()), "window 42");
    // The child opens the same program name and must find an existing object holding the parent's
    // text.
    int rc = InChild([&] {
        auto second = platform::SharedMemory::Open(program, 64);
        return second && !second->CreatedHere() && std::strcmp(static_cast<char*>(second->Data()), "window 42") == 0
                   ? 0
                   : 1;
    });
    EXPECT_EQ(rc, 0);
    // The object is unlinked by hand, since otherwise it outlives both processes.
    shm_unlink(platform::SharedMemory::ObjectName(program).c_str());
}
