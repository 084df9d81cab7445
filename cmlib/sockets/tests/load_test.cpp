// Many connections at once: idle clients don't starve a new one, and stopping
// ends them all without leaking descriptors.
#include "cmlib/sockets/tests/http_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <vector>

using namespace sockets_test;

namespace {

// Room for the clients and the server's side of each connection.
void RaiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur >= wanted) return;
    if (limit.rlim_max < wanted) GTEST_SKIP() << "hard descriptor limit " << limit.rlim_max << " below " << wanted;
    limit.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

std::vector<platform::UniqueFd> ConnectMany(uint16_t port, int count) {
    std::vector<platform::UniqueFd> clients;
    clients.reserve(size_t(count));
    for (int i = 0; i < count; ++i) clients.push_back(ConnectLoopback(port));
    return clients;
}

TEST(SocketLoad, ThousandIdleConnectionsDoNotStarveANewClient) {
    constexpr int kIdle = 1000;
    RaiseDescriptorLimit(2 * kIdle + 200);
    HttpFixture f;
    cmlib::connection_limits limits;
    limits.maxConnectionsPerAddress = kIdle + 1; // all come from one address
    f.server->SetLimits(limits);
    const uint16_t port = f.Listen();
    auto idle = ConnectMany(port, kIdle);
    for (const auto& client : idle) ASSERT_TRUE(client);
    ASSERT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == size_t(kIdle); }, 20000))
        << f.server->ConnectionCount() << " connections";

    EXPECT_EQ(f.Fetch(port, "/slow/index.html"), kIndexPage);
    EXPECT_EQ(f.server->PoolSize(), 1u) << "waiting connections hold no thread";

    idle.clear();
    EXPECT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == 0; }, 20000)) << "all closed on the server too";
    EXPECT_EQ(f.Fetch(port), kIndexPage);
}

TEST(SocketLoad, StopListeningWithOpenConnectionsReturnsAndLeaksNoDescriptor) {
    constexpr int kOpen = 200;
    RaiseDescriptorLimit(2 * kOpen + 200);
    const size_t before = OpenDescriptorCount();
    {
        HttpFixture f;
        cmlib::connection_limits limits;
        limits.maxConnectionsPerAddress = kOpen;
        f.server->SetLimits(limits);
        const uint16_t port = f.Listen();
        auto clients = ConnectMany(port, kOpen);
        ASSERT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == size_t(kOpen); }, 20000));
        // One of them in the middle of a request body.
        ASSERT_TRUE(SendText(clients[0].get(), "POST /upload HTTP/1.1\r\nContent-Length: 100000\r\n\r\nabc"));

        const auto start = std::chrono::steady_clock::now();
        f.server->StopListening();
        const auto took = std::chrono::steady_clock::now() - start;
        // The stop waits up to 5 s per thread that does not end: none may hang.
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_EQ(f.server->PoolSize(), 0u);
        for (const auto& client : clients) EXPECT_TRUE(PeerClosed(client.get(), 1000));
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
