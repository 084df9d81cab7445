// What a listener lets its peers spend: time-outs for each wait on a peer,
// connections per address and in all. Each test uses short time-outs; the
// waits below are generous bounds, not speed figures.
#include "cmlib/sockets/tests/http_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace sockets_test;

namespace {

constexpr uint32_t kShort = 200;

struct LimitedServer {
    explicit LimitedServer(const cmlib::connection_limits& limits) {
        f.server->SetLimits(limits);
        port = f.Listen();
    }
    HttpFixture f;
    uint16_t port = 0;
};

// Each kind of slow peer is closed at its own time-out, while an honest
// client is served meanwhile.
TEST(SocketLimits, SlowPeersAreClosedAtTheirTimeOut) {
    cmlib::connection_limits limits;
    limits.headerMs = kShort;
    limits.keepAliveMs = kShort;
    limits.bodyMs = kShort;
    const struct {
        const char* name;
        const char* sent;
        bool answered;
    } cases[] = {
        {"connects and sends nothing", "", false},
        {"header never ends", "GET / HTTP/1.1\r\nHost: a\r\n", false},
        {"idle after a kept-alive answer", "GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
        {"body never ends", "POST /upload HTTP/1.1\r\nContent-Length: 100\r\n\r\nab", false},
    };
    LimitedServer s(limits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto slow = ConnectLoopback(s.port);
        ASSERT_TRUE(SendText(slow.get(), c.sent));
        if (c.answered) {
            ASSERT_TRUE(ReadOneResponse(slow.get()));
        }
        EXPECT_EQ(s.f.Fetch(s.port), kIndexPage);
        EXPECT_TRUE(PeerClosed(slow.get(), 5000));
        EXPECT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() == 0 && s.f.server->BusyCount() == 0; }));
    }
}

// A header sent a byte at a time still ends at the header time-out: it is a
// deadline for the whole header, not for each piece.
TEST(SocketLimits, TricklingHeaderHitsTheDeadline) {
    cmlib::connection_limits limits;
    limits.headerMs = 500;
    LimitedServer s(limits);
    auto slow = ConnectLoopback(s.port);
    bool closed = false;
    // 100 bytes 100 ms apart would take 10 s; each alone is far inside the time-out.
    for (int i = 0; i < 100 && !closed; ++i) closed = !SendText(slow.get(), "X") || PeerClosed(slow.get(), 100);
    EXPECT_TRUE(closed);
}

// A body sent a byte at a time still ends at the body time-out: it is a
// deadline for the whole body, and no thread waits for it meanwhile.
TEST(SocketLimits, TricklingBodyHitsTheDeadline) {
    cmlib::connection_limits limits;
    limits.bodyMs = 500;
    LimitedServer s(limits);
    auto slow = ConnectLoopback(s.port);
    ASSERT_TRUE(SendText(slow.get(), "POST /upload HTTP/1.1\r\nContent-Length: 1000\r\n\r\n"));
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) closed = !SendText(slow.get(), "X") || PeerClosed(slow.get(), 100);
    EXPECT_TRUE(closed);
    EXPECT_EQ(s.f.server->PoolSize(), 0u);
}

// A peer that stops reading a long answer is closed at the answer's deadline
// (the time-out, or what the minimum rate gives); it held no thread meanwhile.
TEST(SocketLimits, PeerThatStopsReadingIsClosedAtTheAnswersDeadline) {
    cmlib::connection_limits limits;
    limits.sendMs = kShort;
    limits.minSendBytesPerSecond = 1u << 30;
    LimitedServer s(limits);
    s.f.dir.Write("big.bin", std::string(size_t(64) << 20, 'b'));
    auto reader = ConnectLoopback(s.port);
    int small = 4096;
    ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(SendText(reader.get(), "GET /big.bin HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(s.f.Fetch(s.port), kIndexPage) << "served meanwhile";
    EXPECT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() == 0; }, 10000)) << "still sending";
    EXPECT_EQ(s.f.server->PoolSize(), 0u);
}

// A large answer may take longer than the send time-out while its reader
// keeps to the minimum rate.
TEST(SocketLimits, ReaderKeepingTheMinimumRateGetsTheWholeAnswer) {
    cmlib::connection_limits limits;
    limits.sendMs = kShort;
    limits.minSendBytesPerSecond = 1 << 20;
    LimitedServer s(limits);
    const size_t size = size_t(4) << 20;
    s.f.dir.Write("big.bin", std::string(size, 'b'));
    auto reader = ConnectLoopback(s.port);
    int small = 65536;
    ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(SendText(reader.get(), "GET /big.bin HTTP/1.1\r\nConnection: close\r\n\r\n"));
    // About 3 MB/s: the whole answer takes several times the send time-out.
    size_t received = 0;
    std::vector<char> buffer(65536);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::recv(reader.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += size_t(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kShort));
    EXPECT_GT(received, size) << "the header and the whole file";
}

// One address gets its share of connections; a new one from it still gets
// in, in place of that address's longest idle connection (an honest client
// behind the same NAT as a flood), and other addresses are not held back.
TEST(SocketLimits, AtTheAddressLimitItsLongestIdleConnectionGivesWay) {
    cmlib::connection_limits limits;
    limits.maxConnectionsPerAddress = 3;
    limits.eventLoops = 1; // the order holds within a loop (see README)
    LimitedServer s(limits);
    std::vector<platform::UniqueFd> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(ConnectLoopback(s.port));
        ASSERT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() == size_t(i + 1); }));
    }
    EXPECT_EQ(s.f.Fetch(s.port), kIndexPage) << "the prompt client is served";
    EXPECT_TRUE(PeerClosed(held[0].get(), 5000)) << "the longest idle made room";
    for (size_t i = 1; i < held.size(); ++i) EXPECT_FALSE(PeerClosed(held[i].get(), 0));
    auto other = ConnectLoopback(s.port, "127.0.0.2");
    ASSERT_TRUE(other) << "127.0.0.2 is a loopback address";
    ASSERT_TRUE(SendText(other.get(), "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"));
    auto response = ParseResponse(ReadUntilClose(other.get()));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, kIndexPage);
    EXPECT_EQ(s.f.log.Count("socket_manager: connection limit of one address reached"), 1u) << s.f.log.All();
}

// With several event loops the connections of one address are spread over
// them: the loop that accepts makes room from its own, or has another make it.
TEST(SocketLimits, AtTheAddressLimitAnIdleConnectionGivesWayWhateverTheLoop) {
    cmlib::connection_limits limits;
    limits.maxConnectionsPerAddress = 8;
    limits.eventLoops = 4;
    LimitedServer s(limits);
    std::vector<platform::UniqueFd> held;
    for (int i = 0; i < 8; ++i) held.push_back(ConnectLoopback(s.port));
    ASSERT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() == 8; }));
    for (int round = 0; round < 8; ++round) EXPECT_EQ(s.f.Fetch(s.port), kIndexPage) << round;
    size_t closed = 0;
    for (const auto& h : held) closed += PeerClosed(h.get(), 100) ? 1 : 0;
    EXPECT_GE(closed, 1u);
    EXPECT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() <= 8; }));
}

// At the limit of all connections the longest waiting one makes room, so a
// new client is served whatever the idle ones do.
TEST(SocketLimits, AtTheConnectionLimitTheLongestWaitingOneGoes) {
    cmlib::connection_limits limits;
    limits.maxConnections = 4;
    limits.eventLoops = 1; // the order holds within a loop (see README)
    LimitedServer s(limits);
    std::vector<platform::UniqueFd> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(ConnectLoopback(s.port));
        ASSERT_TRUE(WaitFor([&] { return s.f.server->ConnectionCount() == size_t(i + 1); }));
    }
    EXPECT_EQ(s.f.Fetch(s.port), kIndexPage);
    EXPECT_TRUE(PeerClosed(idle[0].get(), 5000)) << "the oldest made room";
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(PeerClosed(idle[i].get(), 0));
    EXPECT_EQ(s.f.log.Count("socket_manager: connection limit reached"), 1u) << s.f.log.All();
}

} // namespace
