/*
 * Tests the abstract-namespace Unix socket helpers. Each case binds a listener under a fresh
 * UUID-based name with Listen, then drives ConnectAbstract, PeerOf and PeerRunsAs against it and
 * checks the result, errno and how long the call took. The fresh name keeps cases and runs from
 * meeting each other's sockets.
 */
#include "platform/abstract_socket.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string ScratchName() { return "glasspane-test/abstract-" + platform::NewUuidText(); }

// Returns an empty descriptor when socket, bind or listen fails, so callers only test the result;
// backlog bounds how many connections wait unaccepted in the queue.
platform::UniqueFd Listen(const std::string& name, int backlog) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    const socklen_t length = platform::AbstractSocketAddress(name, address);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.get(), backlog) != 0)
        return {};
    return fd;
}

TEST(AbstractSocket, AConnectedPeerIsKnownByItsCredentials) {
    const std::string name = ScratchName();
    const platform::UniqueFd listener = Listen(name, 4);
    ASSERT_TRUE(listener);
    // The peer is this same process, so the credentials read back must be this process's pid and
    // effective uid.
    const platform::UniqueFd fd = platform::ConnectAbstract(name, SOCK_SEQPACKET, 1000);
    ASSERT_TRUE(fd) << std::strerror(errno);
    const auto peer = platform::PeerOf(fd.get());
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::geteuid());
    EXPECT_TRUE(platform::PeerRunsAs(fd.get(), ::geteuid()));
    // geteuid() + 1 stands for any other user, which PeerRunsAs must reject.
    EXPECT_FALSE(platform::PeerRunsAs(fd.get(), ::geteuid() + 1));
}

TEST(AbstractSocket, ANameNobodyHoldsIsRefusedAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    // errno is cleared first so the check below sees what ConnectAbstract left, not an earlier
    // value.
    errno = 0;
    EXPECT_FALSE(platform::ConnectAbstract(ScratchName(), SOCK_SEQPACKET, 2000));
    EXPECT_EQ(errno, ECONNREFUSED);
    // A refused connect must not sit out its 2000 ms time-out; under one second shows it returned
    // at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A holder that never accepts: once its queue is full a connect waits for a
// place, and gives up at its time-out.
TEST(AbstractSocket, AFullQueueIsWaitedForOnlyUntilTheTimeOut) {
    const std::string name = ScratchName();
    platform::UniqueFd listener = Listen(name, 1);
    ASSERT_TRUE(listener);
    std::vector<platform::UniqueFd> queued;
    // Non-blocking connects to a listener with backlog 1 that never accepts soon start failing;
    // the loop stops at the first failure, and 64 is only an upper bound.
    for (int i = 0; i < 64; ++i) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un address;
        const socklen_t length = platform::AbstractSocketAddress(name, address);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) break;
        queued.push_back(std::move(fd));
    }
    // Reaching 64 would mean no connect was ever refused, and the timing checks below would prove
    // nothing.
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";
    const auto start = std::chrono::steady_clock::now();
    // The blocking connect runs on another thread so this thread can bound the wait and unblock it
    // if it hangs.
    auto connecting = std::async(std::launch::async, [&] {
        errno = 0;
        const bool connected = bool(platform::ConnectAbstract(name, SOCK_SEQPACKET, 300));
        // errno is read inside the thread, since each thread has its own.
        return connected ? 0 : errno;
    });
    const bool returned = connecting.wait_for(5s) == std::future_status::ready;
    // Closing the listener wakes a connect that would otherwise wait for good.
    if (!returned) listener.reset();
    ASSERT_TRUE(returned);
    EXPECT_EQ(connecting.get(), EAGAIN);
    // At least 300 ms shows the connect waited out its time-out instead of failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

} // namespace
