// The listener and its pool of connection threads.
#include "cmlib/sockets/tests/http_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace sockets_test;

namespace {

const std::string kAddedOne = "thread_pool: Added new thread. New pool size 1.\n";
const std::string kAddedTwo = "thread_pool: Added new thread. New pool size 2.\n";

uint16_t LocalPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// The descriptor of this process's socket listening on port, or -1.
int ListeningSocketOn(uint16_t port) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        int listening = 0;
        socklen_t length = sizeof listening;
        if (fd > 2 && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening &&
            LocalPort(fd) == port)
            found = fd;
    }
    ::closedir(folder);
    return found;
}

TEST(SocketPool, SequentialClientsShareOneThread) {
    HttpFixture f;
    const uint16_t port = f.Listen();
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    ASSERT_TRUE(WaitFor([&] { return f.server->BusyCount() == 0; }));
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    EXPECT_EQ(f.server->PoolSize(), 1u);
    EXPECT_EQ(f.log.Count(kAddedOne), 1u);
    EXPECT_EQ(f.log.Count("thread_pool: Added new thread."), 1u);
    EXPECT_EQ(f.log.Count("socket_manager: listen the port " + std::to_string(port) + " is started\n"), 1u);
    // The first loop's thread may still be starting while the others answer.
    EXPECT_TRUE(WaitFor([&] { return f.log.Count("socket_manager: client connection thread is started...\n") == 1u; }));
    EXPECT_EQ(f.log.Count("socket_manager: client is connected from 127.0.0.1...\n"), 2u);
}

// A connection takes a thread only while its answer is being made: one whose
// body is still on its way holds none, two answers made at once take two.
TEST(SocketPool, SimultaneousAnswersAddASecondThread) {
    HttpFixture f(300);
    const uint16_t port = f.Listen();
    auto slowBody = ConnectLoopback(port);
    ASSERT_TRUE(SendText(slowBody.get(), "POST /upload HTTP/1.1\r\nContent-Length: 100\r\n\r\nab"));
    auto slowAnswer = ConnectLoopback(port);
    ASSERT_TRUE(SendText(slowAnswer.get(), "GET /slow/index.html HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return f.server->BusyCount() == 1; }));
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    EXPECT_EQ(f.server->PoolSize(), 2u);
    EXPECT_EQ(f.log.Count(kAddedTwo), 1u);
    EXPECT_TRUE(WaitFor([&] { return f.server->BusyCount() == 0; })) << "both threads idle again";
    EXPECT_EQ(f.server->PoolSize(), 2u) << "idle threads stay until their idle time is up";
}

// Connections that merely stay open cost no thread.
TEST(SocketPool, IdleConnectionsTakeNoThread) {
    HttpFixture f;
    const uint16_t port = f.Listen();
    auto first = ConnectLoopback(port);
    auto second = ConnectLoopback(port);
    ASSERT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == 2; }));
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    EXPECT_EQ(f.server->PoolSize(), 1u);
}

// Idle threads retire after the idle time, so a burst's threads don't stay.
TEST(SocketPool, IdleThreadsRetire) {
    HttpFixture f(200);
    cmlib::connection_limits limits;
    limits.threadIdleMs = 200;
    f.server->SetLimits(limits);
    const uint16_t port = f.Listen();
    auto slow = ConnectLoopback(port);
    ASSERT_TRUE(SendText(slow.get(), "GET /slow/index.html HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return f.server->BusyCount() == 1; }));
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    EXPECT_TRUE(WaitFor([&] { return f.server->PoolSize() == 0; })) << f.server->PoolSize() << " threads left";
    EXPECT_EQ(f.log.Count("thread_pool: Idle thread retired. New pool size 0.\n"), 1u);
    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage) << "a new thread serves the next request";
}

TEST(SocketPool, PortInUseThrowsTheAddressInUseNumber) {
    platform::UniqueFd holder(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length);

    HttpFixture f;
    try {
        f.Listen(ntohs(address.sin_port));
        FAIL() << "Listen succeeded on a port in use";
    } catch (const cmlib::exception& e) {
        EXPECT_EQ(std::string(e.what()), "bind (port " + std::to_string(ntohs(address.sin_port)) +
                                             "): [ID: " + std::to_string(EADDRINUSE) + "] Address already in use");
    }
    EXPECT_FALSE(f.server->IsRunning()) << "no accept thread";
    EXPECT_EQ(f.log.Count("client connection thread is started"), 0u);
}

TEST(SocketPool, StopListeningOnANeverStartedManagerLogsNothing) {
    HttpFixture f;
    f.server->StopListening();
    EXPECT_TRUE(f.log.Lines().empty());
    EXPECT_EQ(f.server->PoolSize(), 0u);
}

TEST(SocketPool, ListenAgainOnTheSamePortAfterStop) {
    HttpFixture f;
    const uint16_t port = f.Listen();
    EXPECT_EQ(f.Fetch(port), kIndexPage);
    f.server->StopListening();
    EXPECT_EQ(f.Fetch(port), "") << "nobody listens";
    EXPECT_EQ(f.Listen(port), port) << "the closed connection's TIME_WAIT does not block the port";
    EXPECT_EQ(f.Fetch(port), kIndexPage);
    EXPECT_EQ(f.log.Count("socket_manager: client connection thread is stopped\n"), 1u);
}

// With every thread busy, requests wait for a thread instead of being
// turned away, and are answered once one is free. The log gets the first
// refusal of the pool, not one per request. One that waits past its
// deadline is answered 503 rather than left waiting.
TEST(SocketPool, FullPoolQueuesRequestsUntilAThreadIsFree) {
    HttpFixture f(100);
    f.server->MaxSize() = 1;
    const uint16_t port = f.Listen();
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < 10; ++i) {
        waiting.push_back(ConnectLoopback(port));
        ASSERT_TRUE(SendText(waiting.back().get(), "GET /slow/index.html HTTP/1.1\r\nConnection: close\r\n\r\n"));
    }
    EXPECT_FALSE(PeerClosed(waiting.back().get(), 200)) << "waits, not refused";
    for (auto& client : waiting) {
        auto response = ParseResponse(ReadUntilClose(client.get()));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, kIndexPage);
    }
    EXPECT_EQ(f.server->PoolSize(), 1u);
    EXPECT_EQ(f.log.Count("thread_pool: all 1 threads are busy"), 1u) << f.log.All();
    EXPECT_EQ(f.log.Count("client connection thread is stopped"), 0u);
}

TEST(SocketPool, RequestWaitingPastItsDeadlineIsAnswered503) {
    HttpFixture f(1500);
    cmlib::connection_limits limits;
    limits.queueMs = 200;
    f.server->SetLimits(limits);
    f.server->MaxSize() = 1;
    const uint16_t port = f.Listen();
    auto holder = ConnectLoopback(port);
    ASSERT_TRUE(SendText(holder.get(), "GET /slow/index.html HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return f.server->BusyCount() == 1; }));
    auto late = ConnectLoopback(port);
    ASSERT_TRUE(SendText(late.get(), "GET /slow/index.html HTTP/1.1\r\n\r\n"));
    const auto start = std::chrono::steady_clock::now();
    auto response = ReadOneResponse(late.get());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(response->Field("Retry-After"), "5");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    auto held = ReadOneResponse(holder.get());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body, kIndexPage) << "the request that had its thread is answered";
}

// Running out of descriptors makes accept fail at once, again and again: the
// loop pauses instead of giving up, and serves again once descriptors are back.
// One line when the shortage starts and one when it ends, not one per retry.
TEST(SocketPool, DescriptorExhaustionPausesInsteadOfStoppingTheListener) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtime opens files of its own while checking (type
    // checks read the memory map); with no descriptor left it reports faults
    // that aren't there.
    GTEST_SKIP() << "needs a process without sanitizer runtime";
#endif
    HttpFixture f;
    const uint16_t port = f.Listen();
    EXPECT_EQ(f.Fetch(port), kIndexPage);
    // Once the server has closed its side no descriptor frees up later.
    ASSERT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == 0; }));

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The clients' descriptors exist before the limit goes down to the lowest
    // free number; they connect afterwards, so every accept finds the table full.
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < 3; ++i) waiting.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = original;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (auto& client : waiting) ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A shortage is retried every 100 ms without a growing pause: some thirty
    // tries before the limit goes up again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_EQ(f.log.Count("Too many open files"), 1u) << f.log.All();
    for (auto& client : waiting) client.reset();
    EXPECT_EQ(f.Fetch(port), kIndexPage);
    EXPECT_EQ(f.log.Count("client connection thread is stopped"), 0u);
    const std::string ended = "socket_manager: load shortage is over after ";
    ASSERT_EQ(f.log.Count(ended), 1u) << f.log.All();
    for (const std::string& line : f.log.Lines()) {
        if (line.rfind(ended, 0) != 0) continue;
        EXPECT_GT(std::stoul(line.substr(ended.size())), 20ul) << line;
    }
}

// A listening socket that stops listening (shut down under the loop, as a
// failing stack would leave it) makes every accept fail at once, for another
// cause than a shortage: the loops pause longer each time and keep serving
// their connections, and take new ones again once the socket listens, however
// many tries failed meanwhile. One line when it starts, one when it ends.
TEST(SocketPool, ListenerThatFailsForAWhileIsTakenUpAgain) {
    HttpFixture f;
    const uint16_t port = f.Listen();
    const int listener = ListeningSocketOn(port);
    ASSERT_NE(listener, -1);
    auto kept = ConnectLoopback(port);
    ASSERT_TRUE(SendText(kept.get(), "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(ReadOneResponse(kept.get()));

    ASSERT_EQ(::shutdown(listener, SHUT_RD), 0);
    // Long enough for far more than 20 tries without a pause.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(SendText(kept.get(), "GET / HTTP/1.1\r\n\r\n"));
    auto meanwhile = ReadOneResponse(kept.get());
    ASSERT_TRUE(meanwhile) << "a connection is served while accepting fails";
    EXPECT_EQ(meanwhile->body, kIndexPage);

    ASSERT_EQ(::listen(listener, 128), 0);
    // Bound to a free port at first, the socket may listen on another one now.
    const uint16_t again = LocalPort(listener);
    EXPECT_EQ(f.Fetch(again), kIndexPage);
    EXPECT_EQ(f.log.Count("socket_manager: accept4 (port " + std::to_string(port) + "): "), 1u) << f.log.All();
    EXPECT_TRUE(WaitFor([&] { return f.log.Count("socket_manager: accepting again on port ") == 1u; })) << f.log.All();
    EXPECT_EQ(f.log.Count("client connection thread is stopped"), 0u);
}

} // namespace
