// Where one request ends and the next begins, over real connections: headers
// in many pieces, pipelined requests, fields that only look like framing.
#include "cmlib/sockets/tests/http_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace sockets_test;

namespace {

// Each expected answer is matched as a prefix of the status text after "HTTP/1.1 ", a bar, then
// the body. "200 OK|<html>index" therefore matches the whole index page.
struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;  // sent one after the other, 30 ms apart
    std::vector<std::string> answers; // status line and body of each answer, in order
    bool halfClose = false;           // the client ends its sending side after the pieces
};

// Ending a case's last request with this field makes the server close afterwards, so the final
// checks can show that nothing further was sent.
const std::string kClose = "Connection: close\r\n";

// The last request of each case asks to close, so that the end shows that
// nothing more was answered.
TEST(HttpFraming, EveryRequestIsAnsweredInOrderAndNothingElse) {
    // The cookie line is 1511 bytes. Cut at 700, the header's blank line arrives only with the
    // second piece.
    const std::string cookie = "Cookie: " + std::string(1500, 'c') + "\r\n";
    // A whole request carried as body bytes. The cases expect it to be counted as body, as in "29
    // bytes", or refused with its connection, and never answered as a request of its own.
    const std::string smuggled = "GET /secret.txt HTTP/1.1\r\n\r\n";
    const FramingCase cases[] = {
        {"header in three pieces",
         {"GET /in", "dex.html HTTP/1.1\r\nHo", "st: a\r\n" + kClose + "\r\n"},
         {"200 OK|<html>index"}},
        {"a browser's long cookie in two pieces",
         {"GET / HTTP/1.1\r\n" + kClose + cookie.substr(0, 700), cookie.substr(700) + "\r\n"},
         {"200 OK|<html>index"}},
        {"two pipelined requests in one piece",
         {"GET / HTTP/1.1\r\n\r\nGET /a.txt HTTP/1.1\r\n" + kClose + "\r\n"},
         {"200 OK|<html>index", "200 OK|text a"}},
        {"pipelined after a request that closes: answered once, then closed",
         {"GET / HTTP/1.1\r\n" + kClose + "\r\nGET /a.txt HTTP/1.1\r\n\r\n"},
         {"200 OK|<html>index"}},
        {"a field name inside a value is no length",
         {"GET / HTTP/1.1\r\nX-Note: Content-Length: 100000\r\n" + kClose + "\r\n"},
         {"200 OK|<html>index"}},
        {"a length in lower case frames the body, which is no request",
         {"POST /upload HTTP/1.1\r\ncontent-length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled +
          "GET /a.txt HTTP/1.1\r\n" + kClose + "\r\n"},
         {"200 OK|" + std::to_string(smuggled.size()) + " bytes", "200 OK|text a"}},
        {"chunked bodies are refused, and the connection with them",
         {"POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(smuggled.size()) + "\r\n" +
          smuggled + "\r\n0\r\n\r\n"},
         {"501 Not Implemented|<html>501"}},
        {"a body in pieces, then the next request",
         {"POST /upload HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345", "67890GET /a.txt HTTP/1.1\r\n" + kClose + "\r\n"},
         {"200 OK|10 bytes", "200 OK|text a"}},
        {"a request whose sender closes its side at once is still answered",
         {"GET /a.txt HTTP/1.1\r\n\r\n"},
         {"200 OK|text a"},
         true},
        {"a request made on a pooled thread keeps its place in the order",
         {"GET /slow/a.txt HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n" + kClose + "\r\n"},
         {"200 OK|text a", "200 OK|<html>index"}},
    };
    // Answers to /slow/ paths take 50 ms on a pooled thread. In the last case, the plain request
    // pipelined behind one still has to be answered second.
    HttpFixture f(50);
    f.dir.Write("a.txt", "text a");
    // The chunked case expects this page as the body of its 501 answer.
    f.dir.Write("501.html", "<html>501</html>");
    f.dir.Write("secret.txt", "secret");
    // One listener serves every case, and each case opens its own connection.
    const uint16_t port = f.Listen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = ConnectLoopback(port);
        ASSERT_TRUE(client);
        for (const std::string& piece : c.pieces) {
            ASSERT_TRUE(SendText(client.get(), piece));
            // The end arrives together with the last piece.
            if (c.halfClose && &piece == &c.pieces.back()) ::shutdown(client.get(), SHUT_WR);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (const std::string& expected : c.answers) {
            auto response = ReadOneResponse(client.get());
            ASSERT_TRUE(response) << "no answer for " << expected;
            // substr(9) drops "HTTP/1.1 ", leaving only the code and reason.
            const std::string seen = response->statusLine.substr(9) + "|" + response->body;
            EXPECT_EQ(seen.rfind(expected, 0), 0u) << seen;
        }
        // Every case ends in something that closes the connection: a close request, a refused
        // chunked body, or the client's half close. The server must close within 5 s, and a
        // further read must find no bytes.
        EXPECT_TRUE(PeerClosed(client.get(), 5000)) << "closed after the last answer";
        EXPECT_EQ(ReadUntilClose(client.get(), 100), "") << "and nothing more was answered";
    }
}

} // namespace
