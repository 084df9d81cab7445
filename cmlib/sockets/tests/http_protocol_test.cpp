// Request parsing and response formatting, without sockets.
#include "cmlib/sockets/http_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cmlib;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    bool parsed;
    const char* method;
    const char* url;
    const char* query;
    const char* version;
    int32_t contentLength;
    const char* connection;
    bool keepAlive;
};

TEST(HttpParse, FillsTheRecordAsTheTableSays) {
    const ParseCase cases[] = {
        {"plain GET", "GET /index.html HTTP/1.1\r\nHost: x\r\n", true, "GET", "index.html", "", "1.1", 0, "", false},
        {"query after the first question mark", "GET /docs/a.txt?x=1?y HTTP/1.0\r\n", true, "GET", "docs/a.txt",
         "x=1?y", "1.0", 0, "", false},
        {"no percent-decoding", "GET /a%20b HTTP/1.1\r\n", true, "GET", "a%20b", "", "1.1", 0, "", false},
        {"no blank at all", "GARBAGE\r\n", false, "", "", "", "", 0, "", false},
        {"target missing", "GET HTTP/1.1\r\n", true, "GET", "", "", "1.1", 0, "", false},
        {"keep-alive ignoring case", "GET / HTTP/1.1\r\nConnection: KeEp-AlIvE\r\n", true, "GET", "", "", "1.1", 0,
         "KeEp-AlIvE", true},
        {"field names match with case", "GET / HTTP/1.1\r\nconnection: keep-alive\r\ncontent-length: 9\r\n", true,
         "GET", "", "", "1.1", 0, "", false},
        {"content length with blanks and trailing text", "POST / HTTP/1.1\r\nContent-Length:   42abc\r\n", true,
         "POST", "", "", "1.1", 42, "", false},
        {"content length beyond 32 bits saturates", "POST / HTTP/1.1\r\nContent-Length: 99999999999999\r\n", true,
         "POST", "", "", "1.1", INT32_MAX, "", false},
        {"negative content length is 0", "POST / HTTP/1.1\r\nContent-Length: -5\r\n", true, "POST", "", "", "1.1",
         0, "", false},
        {"field without line end is empty", "GET / HTTP/1.1\r\nConnection: keep-alive", true, "GET", "", "", "1.1",
         0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_header record;
        ASSERT_EQ(http::ParseHeader(c.text, record), c.parsed);
        if (!c.parsed) continue;
        EXPECT_EQ(record.method, c.method);
        EXPECT_EQ(record.url, c.url);
        EXPECT_EQ(record.query, c.query);
        EXPECT_EQ(record.version, c.version);
        EXPECT_EQ(record.content_length, c.contentLength);
        EXPECT_EQ(record.connection, c.connection);
        EXPECT_EQ(record.keep_alive, c.keepAlive);
    }
}

TEST(HttpParse, SplitHeaderNeedsTheBlankLineAndReportsTheBodyStart) {
    char complete[] = "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    const char* body = nullptr;
    size_t bodyLength = 0;
    ASSERT_TRUE(http::SplitHeader(complete, std::strlen(complete), body, bodyLength));
    EXPECT_STREQ(complete, "POST / HTTP/1.1\r\nContent-Length: 3\r\n");
    ASSERT_EQ(bodyLength, 3u);
    EXPECT_EQ(std::string(body, bodyLength), "abc");

    char noBody[] = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(http::SplitHeader(noBody, std::strlen(noBody), body, bodyLength));
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(bodyLength, 0u);

    char incomplete[] = "GET / HTTP/1.1\r\nHost: x\r\n";
    EXPECT_FALSE(http::SplitHeader(incomplete, std::strlen(incomplete), body, bodyLength));
}

TEST(HttpParse, ParentSegmentsAreFoundOnlyAsWholeSegments) {
    EXPECT_TRUE(http::HasParentSegment(".."));
    EXPECT_TRUE(http::HasParentSegment("../x"));
    EXPECT_TRUE(http::HasParentSegment("a/../x"));
    EXPECT_TRUE(http::HasParentSegment("a/.."));
    EXPECT_TRUE(http::HasParentSegment("/../"));
    EXPECT_FALSE(http::HasParentSegment("a..b/c"));
    EXPECT_FALSE(http::HasParentSegment("..a/b"));
    EXPECT_FALSE(http::HasParentSegment("a/.../b"));
    EXPECT_FALSE(http::HasParentSegment(""));
}

TEST(HttpTables, ContentTypesAndStatusLines) {
    const auto types = http::ContentTypeTable();
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/docs/a.txt"), "text/plain");
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/p.jpg"), "image/jpeg");
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/p.JPG"), "text/html");
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/archive.tar.gz"), "application/x-gzip");
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/noextension"), "text/html");
    EXPECT_STREQ(http::ContentTypeOf(types, "/r/x.wcgi"), "wwwserver/isapi");
    EXPECT_EQ(types.size(), 69u);

    const auto status = http::StatusTable();
    EXPECT_EQ(status.size(), 37u);
    EXPECT_EQ(status.at("200"), "200 OK");
    EXPECT_EQ(status.at("302"), "302 Moved Temporarily");
    EXPECT_EQ(status.at("505"), "505 HTTP Version Not Supported");
}

TEST(HttpFormat, ResponseHeaderLayoutAndCut) {
    char text[1024];
    size_t n = http::FormatResponseHeader(text, sizeof text, "HTTP/1.1", "200 OK", "srv", 12, true, "text/plain",
                                          "Cache-Control: no-cache\r\n");
    const std::string header(text, n);
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u) << header;
    EXPECT_NE(header.find(" GMT\r\nServer: srv\r\nAccept-Ranges: bytes\r\nContent-Length: 12\r\n"
                          "Connection: keep-alive\r\nContent-Type: text/plain\r\nCache-Control: no-cache\r\n\r\n"),
              std::string::npos)
        << header;

    const std::string longServer(2000, 's');
    n = http::FormatResponseHeader(text, sizeof text, "HTTP/1.1", "200 OK", longServer.c_str(), 1, false,
                                   "text/html", "");
    EXPECT_EQ(n, 1023u);
    EXPECT_EQ(std::strlen(text), 1023u);

    char date[128];
    EXPECT_EQ(http::GmtDateText(0, date), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http::GmtDateText(1797206400, date), "Mon, 14 Dec 2026 00:00:00 GMT");
}

} // namespace
