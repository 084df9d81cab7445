// Floods of slow and idle peers over real connections: an honest client,
// from the flood's own address, is still answered promptly (the waits below
// are generous bounds of what takes milliseconds, not speed figures; the
// service-level figures are in bench/remote/attack.py).
#include "cmlib/sockets/tests/http_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace sockets_test;

namespace {

struct FloodCase {
    const char* name;
    int count;
    const char* request; // sent by every flood connection once connected
    std::string trickle; // sent on each connection every 100 ms
    bool smallReceiveBuffer = false;
};

std::chrono::milliseconds TimeToFetch(HttpFixture& f, uint16_t port, const std::string& path, std::string& body) {
    const auto start = std::chrono::steady_clock::now();
    body = f.Fetch(port, path);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

TEST(SocketFlood, HonestClientOnTheFloodsAddressIsAnsweredWithinASecond) {
    const FloodCase cases[] = {
        {"70 slow readers of large answers made by pooled threads", 70, "GET /slow/big.bin HTTP/1.1\r\n\r\n", "", true},
        {"70 slow bodies announcing a megabyte", 70, "POST /upload HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n", "x"},
        {"128 idle connections (the address's whole share)", 128, "", ""},
        {"128 unfinished headers", 128, "GET / HTTP/1.1\r\nX-Slow: ", "y"},
    };
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 1024) {
        limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpFixture f;
        f.dir.Write("big.bin", std::string(size_t(8) << 20, 'b'));
        cmlib::connection_limits limits;
        limits.maxBodyBytes = 2 << 20;
        limits.maxConnectionsPerAddress = 128;
        f.server->SetLimits(limits);
        const uint16_t port = f.Listen();
        std::vector<platform::UniqueFd> flood;
        for (int i = 0; i < c.count; ++i) {
            platform::UniqueFd s = ConnectLoopback(port, nullptr, c.smallReceiveBuffer ? 4096 : 0);
            ASSERT_TRUE(s);
            ASSERT_TRUE(SendText(s.get(), c.request));
            flood.push_back(std::move(s));
        }
        ASSERT_TRUE(WaitFor([&] { return f.server->ConnectionCount() == size_t(c.count); }));
        for (int round = 0; round < 5; ++round) {
            for (auto& s : flood)
                if (!c.trickle.empty()) ::send(s.get(), c.trickle.data(), c.trickle.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const char* path : {"/index.html", "/slow/index.html"}) {
            SCOPED_TRACE(path);
            std::string body;
            EXPECT_LT(TimeToFetch(f, port, path, body).count(), 1000);
            EXPECT_EQ(body, kIndexPage);
        }
        EXPECT_LE(f.server->BusyCount(), 1u) << "no flood connection holds a thread";
        // The server's side of an honest connection ends a moment after the
        // client has read the end of it; on a busy machine, a long moment.
        EXPECT_TRUE(WaitFor([&] { return f.server->ConnectionCount() <= size_t(c.count); }, 2000))
            << f.server->ConnectionCount() << " connections";
    }
}

} // namespace
