#pragma once
// A plain HTTP listener on a free port serving a small document root.
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/test_support.h"

#include <memory>

namespace sockets_test {

constexpr const char* kIndexPage = "<html>index</html>";

class HttpFixture {
public:
    // slowMs: how long an answer to a "/slow/" path (made on a pooled thread) takes.
    explicit HttpFixture(uint32_t slowMs = 0) {
        dir.Write("index.html", kIndexPage);
        dir.Write("404.html", "<html>404</html>");
        cmlib::testing::docroot_settings settings;
        settings.documentRoot = dir.Path();
        settings.slowMs = slowMs;
        server = std::make_unique<cmlib::testing::docroot_http_manager>(settings);
    }
    uint16_t Listen(uint16_t port = 0) {
        server->Listen(port, &log, 0x7fffffff);
        return server->GetPort();
    }
    // A whole GET exchange with Connection: close; the body, or empty.
    std::string Fetch(uint16_t port, const std::string& path = "/") {
        auto client = ConnectLoopback(port);
        if (!client || !SendText(client.get(), "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n")) return {};
        auto response = ParseResponse(ReadUntilClose(client.get()));
        return response ? response->body : std::string();
    }

    TempDir dir;
    cmlib::testing::memory_log log;
    std::unique_ptr<cmlib::testing::docroot_http_manager> server;
};

} // namespace sockets_test
