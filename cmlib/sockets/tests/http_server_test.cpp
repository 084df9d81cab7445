// The HTTP layer driven over real loopback connections.
#include "cmlib/sockets/testing/docroot_server.h"
#include "cmlib/sockets/tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/socket.h>

using cmlib::testing::docroot_http_manager;
using cmlib::testing::docroot_settings;
using cmlib::testing::memory_log;
using namespace sockets_test;

namespace {

// Drives the docroot HTTP server over real loopback sockets, from raw request bytes to parsed
// answers. The fixture builds a temporary tree whose www/ folder is the document root, with a file
// and symlinks pointing out of it. It then starts a server on a system-chosen port for each test.
// Each test connects, writes request text, reads the answer with the shared helpers and checks its
// status line, fields and body. It also checks whether the server closed the connection. The table
// test runs many such exchanges through one loop with common checks, and the other tests cover
// Expect, keep-alive, fallback pages, the Date field and stopping.
constexpr const char* kIndex = "<html>index</html>";
// The error pages written into the root: answers with these statuses carry them as their body
// while the file exists, and MissingPagesFallBackAsTheTableSays removes them to see the plain-text
// fallback.
constexpr const char* kPage400 = "<html>bad request page</html>";
constexpr const char* kPage404 = "<html>not found page</html>";
constexpr const char* kPage501 = "<html>not implemented page</html>";
constexpr const char* kText = "plain text file\n";
constexpr const char* kPhoto = "not really a jpeg";

class HttpServer : public ::testing::Test {
protected:
    void SetUp() override {
        // secret.txt is written beside www/, one level above the document root, so every request
        // that reaches it has escaped the root.
        root_ = outer_.Path() + "www/";
        outer_.Write("secret.txt", "outside the document root");
        outer_.Write("www/index.html", kIndex);
        outer_.Write("www/400.html", kPage400);
        outer_.Write("www/404.html", kPage404);
        outer_.Write("www/501.html", kPage501);
        outer_.Write("www/docs/a.txt", kText);
        outer_.Write("www/photo.JPG", kPhoto);
        // Three links lead out of the root (relative to a file, absolute, and to the parent folder
        // itself), and one stays inside; the table expects 404 for the first three and the linked
        // file's text for alias.txt.
        std::filesystem::create_symlink("../secret.txt", root_ + "leak.txt");
        std::filesystem::create_symlink(outer_.Path() + "secret.txt", root_ + "absolute.txt");
        std::filesystem::create_symlink("..", root_ + "up");
        std::filesystem::create_symlink("docs/a.txt", root_ + "alias.txt");
        docroot_settings settings;
        settings.documentRoot = root_;
        server_ = std::make_unique<docroot_http_manager>(settings);
        // Port 0 lets the system pick a free port, and GetPort reports the one bound, so tests
        // never depend on a fixed port.
        server_->Listen(0, &log_, 0x7fffffff);
        port_ = server_->GetPort();
    }
    // Each test gets a fresh server and tree, so files a test writes or removes never reach
    // another test.
    void TearDown() override { server_->StopListening(); }

    TempDir outer_;
    std::string root_;
    memory_log log_;
    // Members are destroyed in reverse order, so server_ goes first and the log it writes to and
    // the files it serves outlive it.
    std::unique_ptr<docroot_http_manager> server_;
    uint16_t port_ = 0;
};

// One row of the table: the raw bytes to send and what the answer must show. The Server field, the
// Content-Length and whether the connection stays open are checked for every row.
struct ExchangeCase {
    const char* name;
    std::string request;
    const char* statusLine; // nullptr: no answer at all
    const char* contentType;
    const char* connection; // "close": the server ends the connection after the answer
    const char* body;
    const char* extraField = nullptr; // "Name: value" the answer must carry
};

// Each request on a connection of its own; the answer is read by its length,
// and a connection the server keeps must still be open after it.
TEST_F(HttpServer, AnswersEachRequestOfTheTable) {
    outer_.Write("www/pic.png", "png bytes");
    outer_.Write("www/digits.txt", "0123456789");
    // About 1.5 KB of header is accepted, while 17000 padding bytes are refused with 431 and a
    // closed connection.
    const std::string big = "GET /index.html HTTP/1.1\r\nX-Pad: " + std::string(1450, 'p') + "\r\n\r\n";
    const std::string huge = "GET /index.html HTTP/1.1\r\nX-Pad: " + std::string(17000, 'p') + "\r\n\r\n";
    // Each row uses its own connection, so a row that makes the server close cannot affect the
    // next; the order of rows does not matter.
    const ExchangeCase cases[] = {
        {"root gives index.html and stays open", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", "text/html",
         "keep-alive", kIndex, "Accept-Ranges: bytes"},
        {"close asked: closed after the answer", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
         "text/html", "close", kIndex},
        {"HTTP/1.0 closes unless asked to keep", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "text/html", "close",
         kIndex},
        {"HTTP/1.0 with keep-alive stays", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.1 200 OK",
         "text/html", "keep-alive", kIndex},
        {"HEAD carries a GET's fields and no body", "HEAD /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/html",
         "keep-alive", ""},
        {"HEAD of a missing file: 404 without body", "HEAD /nothing.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "keep-alive", ""},
        {"a method the server does not know: 501", "BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented",
         "text/html", "keep-alive", kPage501},
        {"methods are case-sensitive: get is not GET", "get /index.html HTTP/1.1\r\n\r\n",
         "HTTP/1.1 501 Not Implemented", "text/html", "keep-alive", kPage501},
        {"DELETE is not implemented", "DELETE /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented",
         "text/html", "keep-alive", kPage501},
        {"a known method the path does not take: 405 with Allow", "POST /index.html HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", "text/plain", "keep-alive", "405 Method Not Allowed\n", "Allow: GET, HEAD"},
        {"a refused body is not read: closed",
         "POST /form HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 405 Method Not Allowed", "text/plain", "close", "405 Method Not Allowed\n"},
        {"a body on GET is refused unread", "GET /index.html HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 413 Content Too Large", "text/plain", "close", "413 Content Too Large\n"},
        {"a body where one is taken is read", "POST /upload HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 200 OK", "text/plain", "keep-alive", "5 bytes\n"},
        {"HTTP/2.0 is another version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         "text/plain", "close", "505 HTTP Version Not Supported\n"},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         "text/plain", "close", "505 HTTP Version Not Supported\n"},
        {"HTTP/9.9 too", "GET / HTTP/9.9\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", "text/plain", "close",
         "505 HTTP Version Not Supported\n"},
        {"a range of a file", "GET /digits.txt HTTP/1.1\r\nRange: bytes=2-4\r\n\r\n", "HTTP/1.1 206 Partial Content",
         "text/plain", "keep-alive", "234", "Content-Range: bytes 2-4/10"},
        {"the last bytes of a file", "GET /digits.txt HTTP/1.1\r\nRange: bytes=-3\r\n\r\n",
         "HTTP/1.1 206 Partial Content", "text/plain", "keep-alive", "789", "Content-Range: bytes 7-9/10"},
        {"an open range past the end is cut", "GET /digits.txt HTTP/1.1\r\nRange: bytes=8-100\r\n\r\n",
         "HTTP/1.1 206 Partial Content", "text/plain", "keep-alive", "89", "Content-Range: bytes 8-9/10"},
        {"a range beyond the file: 416", "GET /digits.txt HTTP/1.1\r\nRange: bytes=10-\r\n\r\n",
         "HTTP/1.1 416 Range Not Satisfiable", "text/plain", "keep-alive", "416 Range Not Satisfiable\n",
         "Content-Range: bytes */10"},
        {"several ranges: the whole file", "GET /digits.txt HTTP/1.1\r\nRange: bytes=0-1,4-5\r\n\r\n",
         "HTTP/1.1 200 OK", "text/plain", "keep-alive", "0123456789"},
        {"query is cut off the path", "GET /docs/a.txt?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain",
         "keep-alive", kText},
        {"extension in any case", "GET /photo.JPG HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "image/jpeg", "keep-alive",
         kPhoto},
        {"a picture is no page", "GET /pic.png HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "image/png", "keep-alive",
         "png bytes"},
        {"parent segment is refused", "GET /../secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html",
         "keep-alive", kPage404},
        {"parent segment inside the path is refused", "GET /docs/../../secret.txt HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", "text/html", "keep-alive", kPage404},
        {"link leading out of the root", "GET /leak.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html",
         "keep-alive", kPage404},
        {"absolute link leading out of the root", "GET /absolute.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "keep-alive", kPage404},
        {"linked folder leading out of the root", "GET /up/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "keep-alive", kPage404},
        {"link within the root is followed", "GET /alias.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain",
         "keep-alive", kText},
        {"doubled slash stays in the root", "GET //docs/a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/plain",
         "keep-alive", kText},
        {"percent-encoded parent is no parent", "GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         "text/html", "keep-alive", kPage404},
        {"a folder is not a file", "GET /docs HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "text/html", "keep-alive",
         kPage404},
        {"request line without a blank", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/html", "close", kPage400},
        {"header of 1.5 KB is served", big, "HTTP/1.1 200 OK", "text/html", "keep-alive", kIndex},
        {"header over the limit is refused", huge, "HTTP/1.1 431 Request Header Fields Too Large", "text/plain",
         "close", "431 Request Header Fields Too Large\n"},
        {"chunked body is not implemented",
         "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented", "text/html", "close", kPage501},
        {"body over the limit is refused unread", "POST /upload HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n",
         "HTTP/1.1 413 Content Too Large", "text/plain", "close", "413 Content Too Large\n"},
        {"header never completed gets no answer", "GET / HTTP/1.1\r\nHost: a\r\n", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection per row also lets PeerClosed below tell this row's close from any
        // other.
        auto client = ConnectLoopback(port_);
        ASSERT_TRUE(client);
        ASSERT_TRUE(SendText(client.get(), c.request));
        // A header that never ends: closing the write side makes the server see the end of input
        // mid-header, and it must close without writing a byte.
        if (!c.statusLine) {
            ::shutdown(client.get(), SHUT_WR);
            EXPECT_EQ(ReadUntilClose(client.get()), "");
            continue;
        }
        // A prefix test for a HEAD request; the reader is told so, because the answer carries a
        // GET's Content-Length but no body, and it must not wait for those bytes.
        const bool head = c.request.rfind("HEAD", 0) == 0;
        auto response = ReadOneResponse(client.get(), head);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, c.statusLine);
        EXPECT_EQ(response->Field("Content-Type"), c.contentType);
        EXPECT_EQ(response->Field("Connection"), c.connection);
        EXPECT_EQ(response->body, c.body);
        // Every answer carries this field, error answers and fallback texts too.
        EXPECT_EQ(response->Field("Server"), "Glasspane test server");
        if (c.extraField) {
            // The expected field is split at its first ": ", e.g. "Content-Range: bytes 2-4/10"
            // gives the name Content-Range and the value "bytes 2-4/10".
            const std::string field = c.extraField;
            const size_t colon = field.find(": ");
            EXPECT_EQ(response->Field(field.substr(0, colon)), field.substr(colon + 2));
        }
        // Only for non-HEAD answers: a HEAD body is always empty while its length field states the
        // GET body's size.
        if (!head) {
            EXPECT_EQ(response->Field("Content-Length"), std::to_string(response->body.size()));
        }
        // Only files can be asked for in ranges.
        if (response->Field("Content-Type") == "text/plain" &&
            response->statusLine.find(" 200 ") == std::string::npos &&
            response->statusLine.find(" 206 ") == std::string::npos &&
            response->statusLine.find(" 416 ") == std::string::npos) {
            // The status texts (405, 413, 431, 505) are text/plain too, so plain-text answers with
            // 200, 206 or 416 are left out: those concern digits.txt or a.txt, which are files.
            EXPECT_EQ(response->Field("Accept-Ranges"), "") << "a status text is no file";
        }
        // When a close is expected the wait may last up to 5 s; when the connection must stay open
        // the wait always runs to its end, so 100 ms keeps the table quick.
        EXPECT_EQ(PeerClosed(client.get(), std::string_view(c.connection) == "close" ? 5000 : 100),
                  std::string_view(c.connection) == "close");
    }
    // The fields of HEAD are those of GET: the length of the missing page too.
    auto client = ConnectLoopback(port_);
    // Both requests go in one write, so the second is already waiting when the first is answered;
    // the answers are read in the order sent.
    ASSERT_TRUE(SendText(client.get(), "HEAD /nothing.html HTTP/1.1\r\n\r\nHEAD /index.html HTTP/1.1\r\n\r\n"));
    auto missing = ReadOneResponse(client.get(), true);
    auto index = ReadOneResponse(client.get(), true);
    ASSERT_TRUE(missing && index);
    // The missing page's length is that of the 404 page a GET would receive, not zero.
    EXPECT_EQ(missing->Field("Content-Length"), std::to_string(std::string_view(kPage404).size()));
    EXPECT_EQ(index->Field("Content-Length"), std::to_string(std::string_view(kIndex).size()));
}

// A client that asks before sending its body gets the go-ahead, then the answer.
TEST_F(HttpServer, ExpectContinueIsAnsweredBeforeTheBody) {
    // The body is withheld after the header, so any reply that comes now must be the interim one.
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "POST /upload HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
    char go[64] = {};
    // Polls without blocking until bytes arrive; one byte less than the buffer is read so go stays
    // zero-terminated for the comparison below.
    ASSERT_TRUE(WaitFor([&] { return ::recv(client.get(), go, sizeof go - 1, MSG_DONTWAIT) > 0; }));
    EXPECT_STREQ(go, "HTTP/1.1 100 Continue\r\n\r\n");
    // The body is sent only after the go-ahead, and the final answer counts its three bytes.
    ASSERT_TRUE(SendText(client.get(), "abc"));
    auto response = ReadOneResponse(client.get());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "3 bytes\n");
}

// A TLS client on the plain port is told at once, not after the header time-out.
TEST_F(HttpServer, TlsRecordOnThePlainPortIsClosedAtOnce) {
    auto client = ConnectLoopback(port_);
    const char hello[] = {0x16, 0x03, 0x01, 0x00, 0x05, 0x01, 0x00, 0x00, 0x01, 0x00};
    ASSERT_EQ(::send(client.get(), hello, sizeof hello, 0), ssize_t(sizeof hello));
    // Timing from the send shows the close follows the bytes promptly instead of waiting for the
    // header time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PeerClosed(client.get(), 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(HttpServer, KeepAliveServesRequestsOnTheSameConnectionUntilCloseIsAsked) {
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "GET /index.html HTTP/1.1\r\n\r\n"));
    auto first = ReadOneResponse(client.get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Field("Connection"), "keep-alive");
    EXPECT_EQ(first->body, kIndex);

    // The Connection value is matched regardless of case: keep-ALIVE keeps the connection, and
    // Close below ends it.
    ASSERT_TRUE(SendText(client.get(), "GET /docs/a.txt HTTP/1.1\r\nConnection: keep-ALIVE\r\n\r\n"));
    auto second = ReadOneResponse(client.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, kText);

    // The close comes on the third request of one connection, so the first two were served on it
    // without ending it.
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\nConnection: Close\r\n\r\n"));
    auto last = ReadOneResponse(client.get());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Field("Connection"), "close");
    EXPECT_TRUE(PeerClosed(client.get()));
    EXPECT_EQ(server_->PoolSize(), 0u) << "files are answered without a thread";
}

TEST_F(HttpServer, MissingPagesFallBackAsTheTableSays) {
    const struct {
        const char* removed;
        const char* request;
        const char* statusLine;
        const char* body;
    } cases[] = {
        {"501.html", "DELETE /index.html HTTP/1.1\r\n", "HTTP/1.1 501 Not Implemented", "501 Not Implemented\n"},
        {"404.html", "GET /nothing HTTP/1.1\r\n", "HTTP/1.1 404 Not Found", "404 Not Found\n"},
    };
    // Each row removes a different page, and the fixture is rebuilt for each test, so every other
    // page stays in place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        std::filesystem::remove(root_ + c.removed);
        auto client = ConnectLoopback(port_);
        // Asking for close lets ReadUntilClose collect the whole answer, which ParseResponse then
        // splits.
        ASSERT_TRUE(SendText(client.get(), std::string(c.request) + "Connection: close\r\n\r\n"));
        auto response = ParseResponse(ReadUntilClose(client.get()));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, c.statusLine);
        EXPECT_EQ(response->Field("Content-Length"), std::to_string(std::string_view(c.body).size()));
        // The fallback body is the status code and reason with a newline, and its Content-Length
        // is its own size, e.g. 20 for "404 Not Found" plus newline.
        EXPECT_EQ(response->body, c.body);
    }
}

TEST_F(HttpServer, DateFieldIsEnglishGmt) {
    // The locale is set for the whole process, server threads included, so a Date written with
    // localized day or month names would fail the parse below.
    setlocale(LC_TIME, "de_DE.UTF-8"); // must not matter
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(SendText(client.get(), "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"));
    auto response = ParseResponse(ReadUntilClose(client.get()));
    ASSERT_TRUE(response);
    // Reset before strptime so %a and %b match English names only.
    setlocale(LC_TIME, "C");
    const std::string date = response->Field("Date");
    tm parsed{};
    const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed);
    ASSERT_NE(end, nullptr) << date;
    EXPECT_EQ(*end, '\0') << date;
    // timegm reads the fields as UTC, matching the GMT suffix; the sent time must lie within five
    // seconds of now.
    const time_t sent = timegm(&parsed);
    EXPECT_LE(std::llabs(static_cast<long long>(sent - time(nullptr))), 5) << date;
}

TEST_F(HttpServer, StopListeningEndsAnIdleConnection) {
    auto client = ConnectLoopback(port_);
    ASSERT_TRUE(client);
    // Waiting until the server counts the connection ensures it is already accepted, so the stop
    // has to end it rather than never seeing it.
    ASSERT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 1; }));
    server_->StopListening();
    EXPECT_TRUE(PeerClosed(client.get(), 2000));
    EXPECT_EQ(server_->PoolSize(), 0u);
    // Each log line must appear exactly once: one client thread stopped and one listening port
    // stopped.
    EXPECT_EQ(log_.Count("socket_manager: client connection thread is stopped\n"), 1u);
    EXPECT_EQ(log_.Count("socket_manager: listen the port " + std::to_string(port_) + " is stopped\n"), 1u);
}

} // namespace
