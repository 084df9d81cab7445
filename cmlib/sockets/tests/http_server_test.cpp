// The HTTP layer driven over real loopback connections.
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using cmlib::testing::docroot_http_manager;
using cmlib::testing::docroot_settings;
using cmlib::testing::memory_log;
using namespace sockets_test;

namespace {

constexpr const char* kIndex = "<html>index</html>";
constexpr const char* kPage400 = "<html>bad request page</html>";
constexpr const char* kPage404 = "<html>not found page</html>";
constexpr const char* kPage501 = "<html>not implemented page</html>";
constexpr const char* kText = "plain text file\n";
constexpr const char* kPhoto = "not really a jpeg";

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = outer_.Path() + "www/";
        outer_.Write("secret.txt", "outside the document root");
        outer_.Write("www/index.html", kIndex);
        outer_.Write("www/400.html", kPage400);
        outer_.Write("www/404.html", kPage404);
        outer_.Write("www/501.html", kPage501);
        outer_.Write("www/docs/a.txt", kText);
        outer_.Write("www/photo.JPG", kPhoto);
        std::filesystem::create_symlink("../secret.txt", root_ + "leak.txt");
        std::filesystem::create_symlink(outer_.Path() + "secret.txt", root_ + "absolute.txt");
        std::filesystem::create_symlink("..", root_ + "up");
        std::filesystem::create_symlink("docs/a.txt", root_ + "alias.txt");
        docroot_settings settings;
        settings.documentRoot = root_;
        server_ = std::make_unique<docroot_http_manager>(settings);
        server_->Listen(0, &log_, 0x7fffffff);
        port_ = server_->GetPort();
    }
    void TearDown() override { server_->StopListening(); }

    TempDir outer_;
    std::string root_;
    memory_log log_;
    std::unique_ptr<docroot_http_manager> server_;
    uint16_t port_ = 0;
};

struct ExchangeCase {
    const char* name;
    std::string request;
    const char* statusLine; // nullptr: no answer at all
    const char* contentType;
    const char* connection;
    const char* body;
};

TEST_F(HttpServer, AnswersEachRequestOfTheTableAndClosesTheConnection) {
    const std::string big = "GET /index.html HTTP/1.1\r\nX-Pad: " + std::string(1450, 'p') + "\r\n\r\n";
    const std::string huge = "GET /index.html HTTP/1.1\r\nX-Pad: " + std::string(17000, 'p') + "\r\n\r\n";
    const ExchangeCase cases[] = {
        {"root gives index.html and closes", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", "text/html",
         "close", kIndex},
        {"HEAD carries the size and no body", "HEAD /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html",
         "close", ""},
        {"POST body is discarded and 501.html sent",
         "POST /form HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200 OK",
         "text/html", "close", kPage501},
        {"POST body in a later packet is read too", "PUT /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "HTTP/1.1 200 OK",
         "text/html", "close", kPage501},
        {"query is cut off the path", "GET /docs/a.txt?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain", "close",
         kText},
        {"extension lookup is case-sensitive", "GET /photo.JPG HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html",
         "close", kPhoto},
        {"parent segment is refused", "GET /../secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html",
         "close", kPage404},
        {"parent segment inside the path is refused", "GET /docs/../../secret.txt HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", "text/html", "close", kPage404},
        {"link leading out of the root", "GET /leak.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html",
         "close", kPage404},
        {"absolute link leading out of the root", "GET /absolute.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "close", kPage404},
        {"linked folder leading out of the root", "GET /up/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "close", kPage404},
        {"link within the root is followed", "GET /alias.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain",
         "close", kText},
        {"doubled slash stays in the root", "GET //docs/a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain",
         "close", kText},
        {"percent-encoded parent is no parent", "GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "close", kPage404},
        {"missing file", "GET /nothing.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html", "close",
         kPage404},
        {"a folder is not a file", "GET /docs HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html", "close",
         kPage404},
        {"request line without a blank", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/html", "close", kPage400},
        {"header of 1.5 KB is served", big, "HTTP/1.1 200 OK", "text/html", "close", kIndex},
        {"header over the limit is refused", huge, "HTTP/1.1 431 Request Header Fields Too Large", "text/plain",
         "close", "431 Request Header Fields Too Large\n"},
        {"chunked body is not implemented",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented", "text/html", "close", kPage501},
        {"body over the limit is refused unread", "POST /x HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
         "HTTP/1.1 413 Request Entity Too Large", "text/plain", "close", "413 Request Entity Too Large\n"},
        {"header never completed gets no answer", "GET / HTTP/1.1\r\nHost: a\r\n", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = ConnectLoopback(port_);
        ASSERT_TRUE(client);
        ASSERT_TRUE(SendText(client.get(), c.request));
        if (std::string_view(c.name).find("later packet") != std::string_view::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(SendText(client.get(), "12345"));
        }
        if (std::string_view(c.name).find("never completed") != std::string_view::npos)
            ::shutdown(client.get(), SHUT_WR);
        const std::string answer = ReadUntilClose(client.get());
        if (!c.statusLine) {
            EXPECT_EQ(answer, "");
            continue;
        }
        auto response = ParseResponse(answer);
        ASSERT_TRUE(response) << answer;
        EXPECT_EQ(response->statusLine, c.statusLine);
        EXPECT_EQ(response->Field("Content-Type"), c.contentType);
        EXPECT_EQ(response->Field("Connection"), c.connection);
        EXPECT_EQ(response->body, c.body);
        EXPECT_EQ(response->Field("Server"), "Glasspane test server");
        EXPECT_EQ(response->Field("Accept-Ranges"), "bytes");
        if (c.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(response->Field("Content-Length"), std::to_string(std::string_view(kIndex).size()));
        } else {
            EXPECT_EQ(response->Field("Content-Length"), std::to_string(response->body.size()));
        }
    }
}

TEST_F(HttpServer, KeepAliveInAnyCaseServesASecondRequestOnTheSameConnection) {
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "GET /index.html HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n"));
    auto first = ReadOneResponse(client.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Field("Connection"), "keep-alive");
    EXPECT_EQ(first->body, kIndex);

    ASSERT_TRUE(SendText(client.get(), "GET /docs/a.txt HTTP/1.1\r\nConnection: keep-ALIVE\r\n\r\n"));
    auto second = ReadOneResponse(client.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, kText);

    // A request without the field ends the connection after its answer.
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\n\r\n"));
    auto last = ReadOneResponse(client.get());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Field("Connection"), "close");
    EXPECT_TRUE(PeerClosed(client.get()));
    EXPECT_EQ(server_->PoolSize(), 1u) << "one connection, one thread";
}

TEST_F(HttpServer, MissingPagesFallBackAsTheTableSays) {
    const struct {
        const char* removed;
        const char* request;
        const char* statusLine;
        const char* body;
    } cases[] = {
        {"501.html", "DELETE /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", kPage404},
        {"404.html", "GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "404 Not Found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        std::filesystem::remove(root_ + c.removed);
        auto client = ConnectLoopback(port_);
        ASSERT_TRUE(SendText(client.get(), c.request));
        auto response = ParseResponse(ReadUntilClose(client.get()));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, c.statusLine);
        EXPECT_EQ(response->Field("Content-Length"), std::to_string(std::string_view(c.body).size()));
        EXPECT_EQ(response->body, c.body);
    }
}

TEST_F(HttpServer, DateFieldIsEnglishGmt) {
    setlocale(LC_TIME, "de_DE.UTF-8"); // must not matter
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\n\r\n"));
    auto response = ParseResponse(ReadUntilClose(client.get()));
    ASSERT_TRUE(response);
    setlocale(LC_TIME, "C");
    const std::string date = response->Field("Date");
    tm parsed{};
    const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
    ASSERT_NE(end, nullptr) << date;
    EXPECT_EQ(*end, '\0') << date;
    const time_t sent = timegm(&parsed);
    EXPECT_LE(std::llabs(static_cast<long long>(sent - time(nullptr))), 5) << date;
}

TEST_F(HttpServer, StopListeningEndsAnIdleConnection) {
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(client);
    ASSERT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 1; }));
    server_->StopListening();
    EXPECT_TRUE(PeerClosed(client.get(), 2000));
    EXPECT_EQ(server_->PoolSize(), 0u);
    EXPECT_EQ(log_.Count("socket_manager: client connection thread is stopped\n"), 1u);
    EXPECT_EQ(log_.Count("socket_manager: listen the port " + std::to_string(port_) + " is stopped\n"), 1u);
}

} // namespace
