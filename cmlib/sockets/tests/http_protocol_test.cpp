// Request parsing and response formatting, without sockets.
#include "cmlib/sockets/http_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cmlib;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    int status; // 0: parsed
    const char* method;
    const char* url;
    const char* query;
    const char* version;
    int32_t contentLength;
    const char* connection;
    bool keepAlive;
};

TEST(HttpParse, FillsTheRecordOrNamesTheStatusAsTheTableSays) {
    const ParseCase cases[] = {
        {"plain GET", "GET /index.html HTTP/1.1\r\nHost: x\r\n", 0, "GET", "index.html", "", "1.1", 0, "", false},
        {"query after the first question mark", "GET /docs/a.txt?x=1?y HTTP/1.0\r\n", 0, "GET", "docs/a.txt", "x=1?y",
         "1.0", 0, "", false},
        {"no percent-decoding", "GET /a%20b HTTP/1.1\r\n", 0, "GET", "a%20b", "", "1.1", 0, "", false},
        {"absolute-form target", "GET http://host:6013/a/b?z HTTP/1.1\r\n", 0, "GET", "a/b", "z", "1.1", 0, "", false},
        {"blank line and what follows are not fields", "GET / HTTP/1.1\r\n\r\nContent-Length: 5\r\n", 0, "GET", "", "",
         "1.1", 0, "", false},
        {"keep-alive ignoring case", "GET / HTTP/1.1\r\nConnection: KeEp-AlIvE\r\n", 0, "GET", "", "", "1.1", 0,
         "KeEp-AlIvE", true},
        {"field names in any case, values trimmed",
         "POST / HTTP/1.1\r\nconnection:keep-alive \r\ncontent-length: 9\r\n", 0, "POST", "", "", "1.1", 9,
         "keep-alive", true},
        {"a field's name inside another field's value is no field",
         "GET / HTTP/1.1\r\nX-Note: Content-Length: 100000\r\n", 0, "GET", "", "", "1.1", 0, "", false},
        {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n", 0, "POST", "", "",
         "1.1", 4, "", false},
        {"no blank at all", "GARBAGE\r\n", 400, "", "", "", "", 0, "", false},
        {"no line end", "GET / HTTP/1.1", 400, "", "", "", "", 0, "", false},
        {"target missing", "GET HTTP/1.1\r\n", 400, "", "", "", "", 0, "", false},
        {"version not HTTP/d.d", "GET / HTTP/1\r\n", 400, "", "", "", "", 0, "", false},
        {"target with a control character", "GET /a\x01 HTTP/1.1\r\n", 400, "", "", "", "", 0, "", false},
        {"content length with trailing text", "POST / HTTP/1.1\r\nContent-Length: 42abc\r\n", 400, "", "", "", "", 0,
         "", false},
        {"negative content length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n", 400, "", "", "", "", 0, "", false},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 4\r\ncontent-length: 5\r\n", 400, "", "", "", "",
         0, "", false},
        {"content length beyond 32 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999\r\n", 413, "", "", "", "",
         0, "", false},
        {"blank between name and colon", "POST / HTTP/1.1\r\nContent-Length : 5\r\n", 400, "", "", "", "", 0, "",
         false},
        {"folded line", "GET / HTTP/1.1\r\nX-A: a\r\n b\r\n", 400, "", "", "", "", 0, "", false},
        {"line without colon", "GET / HTTP/1.1\r\nnonsense\r\n", 400, "", "", "", "", 0, "", false},
        {"transfer encoding in any case", "POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n", 501, "", "", "", "", 0,
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_header record;
        ASSERT_EQ(http::ParseHeader(c.text, record), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(record.method, c.method);
        EXPECT_EQ(record.url, c.url);
        EXPECT_EQ(record.query, c.query);
        EXPECT_EQ(record.version, c.version);
        EXPECT_EQ(record.content_length, c.contentLength);
        EXPECT_EQ(record.connection, c.connection);
        EXPECT_EQ(record.keep_alive, c.keepAlive);
    }
}

TEST(HttpParse, HeaderEndNeedsTheBlankLine) {
    EXPECT_EQ(http::HeaderEnd("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"), 38u);
    EXPECT_EQ(http::HeaderEnd("GET / HTTP/1.1\r\n\r\n"), 18u);
    EXPECT_EQ(http::HeaderEnd("GET / HTTP/1.1\r\nHost: x\r\n"), 0u);
    EXPECT_EQ(http::HeaderEnd("GET / HTTP/1.1\n\n"), 0u);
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
    EXPECT_EQ(status.size(), 38u);
    EXPECT_EQ(status.at("431"), "431 Request Header Fields Too Large");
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
    n = http::FormatResponseHeader(text, sizeof text, "HTTP/1.1", "200 OK", longServer.c_str(), 1, false, "text/html",
                                   "");
    EXPECT_EQ(n, 1023u);
    EXPECT_EQ(std::strlen(text), 1023u);

    char date[128];
    EXPECT_EQ(http::GmtDateText(0, date), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http::GmtDateText(1797206400, date), "Mon, 14 Dec 2026 00:00:00 GMT");
}

} // namespace
