// Request parsing and response formatting, without sockets.
#include "cmlib/sockets/http_protocol.h"
#include "cmlib/sockets/http_answer.h"
#include "cmlib/sockets/http_status.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cmlib;

namespace {

// The expected result of ParseHeader for one header text. A status of 0 means it parsed and every
// field below is compared. Any other status is the expected refusal code, and the fields are then
// not checked.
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
    // Accepted forms: the url is stored without its leading slash, and the query starts after the
    // first question mark only. An absolute-form target loses its scheme and host. Parsing stops
    // at the blank line. Field names match in any case, and values are trimmed. keep_alive
    // defaults to true for 1.1 unless close appears among the Connection options, while 1.0 keeps
    // alive only when asked. A repeated identical length is accepted, but two different ones give
    // 400.
    const ParseCase cases[] = {
        {"plain GET", "GET /index.html HTTP/1.1\r\nHost: x\r\n", 0, "GET", "index.html", "", "1.1", 0, "", true},
        {"query after the first question mark", "GET /docs/a.txt?x=1?y HTTP/1.0\r\n", 0, "GET", "docs/a.txt", "x=1?y",
         "1.0", 0, "", false},
        {"no percent-decoding", "GET /a%20b HTTP/1.1\r\n", 0, "GET", "a%20b", "", "1.1", 0, "", true},
        {"absolute-form target", "GET http://host:6013/a/b?z HTTP/1.1\r\n", 0, "GET", "a/b", "z", "1.1", 0, "", true},
        {"blank line and what follows are not fields", "GET / HTTP/1.1\r\n\r\nContent-Length: 5\r\n", 0, "GET", "", "",
         "1.1", 0, "", true},
        {"keep-alive ignoring case", "GET / HTTP/1.1\r\nConnection: KeEp-AlIvE\r\n", 0, "GET", "", "", "1.1", 0,
         "KeEp-AlIvE", true},
        {"field names in any case, values trimmed",
         "POST / HTTP/1.1\r\nconnection:keep-alive \r\ncontent-length: 9\r\n", 0, "POST", "", "", "1.1", 9,
         "keep-alive", true},
        {"a field's name inside another field's value is no field",
         "GET / HTTP/1.1\r\nX-Note: Content-Length: 100000\r\n", 0, "GET", "", "", "1.1", 0, "", true},
        {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n", 0, "POST", "", "",
         "1.1", 4, "", true},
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
        {"close among other options", "GET / HTTP/1.1\r\nConnection: TE, Close\r\n", 0, "GET", "", "", "1.1", 0,
         "TE, Close", false},
        {"HTTP/1.0 stays only when asked", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n", 0, "GET", "", "", "1.0", 0,
         "keep-alive", true},
        {"another major version", "GET / HTTP/2.0\r\n", 505, "GET", "", "", "2.0", 0, "", false},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n", 505, "PRI", "", "", "2.0", 0, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http_header record;
        // ASSERT stops the test at a wrong status, because the field checks after it would compare
        // a record the parser was not expected to fill.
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

// Only a segment that is exactly two dots counts, bounded by slashes or by the ends of the text.
// Dots inside a longer segment and three dots do not count, and an empty path has no segments at
// all.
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

// The type comes from the extension of the last path segment, so upper-case JPG still maps to
// image/jpeg. A name with no extension, or with one missing from the table, gives
// application/octet-stream. A dot in a folder name is not taken for an extension.
TEST(HttpTables, ContentTypesAndStatusLines) {
    EXPECT_STREQ(http::ContentTypeOf("/r/docs/a.txt"), "text/plain");
    EXPECT_STREQ(http::ContentTypeOf("/r/p.jpg"), "image/jpeg");
    EXPECT_STREQ(http::ContentTypeOf("/r/p.JPG"), "image/jpeg");
    for (const auto& [file, type] : {std::pair{"a.png", "image/png"},
                                     {"favicon.ico", "image/vnd.microsoft.icon"},
                                     {"logo.svg", "image/svg+xml"},
                                     {"style.css", "text/css"},
                                     {"app.js", "application/javascript"},
                                     {"data.json", "application/json"}})
        EXPECT_STREQ(http::ContentTypeOf(file), type) << file;
    EXPECT_STREQ(http::ContentTypeOf("/r/noextension"), "application/octet-stream");
    EXPECT_STREQ(http::ContentTypeOf("/r.d/noextension"), "application/octet-stream") << "a dot in a folder's name";
    EXPECT_STREQ(http::ContentTypeOf("/r/x.wcgi"), "application/octet-stream");

    // StatusLine gives code and reason, and StatusCode gives the code alone. StatusOf maps a
    // number back to the enum; a number it does not know, such as 302, yields internal_error.
    EXPECT_EQ(http::StatusLine(cmlib::http_status::header_fields_too_large), "431 Request Header Fields Too Large");
    EXPECT_EQ(http::StatusLine(cmlib::http_status::ok), "200 OK");
    EXPECT_EQ(http::StatusCode(cmlib::http_status::version_not_supported), "505");
    EXPECT_EQ(http::StatusOf(405), cmlib::http_status::method_not_allowed);
    EXPECT_EQ(http::StatusOf(302), cmlib::http_status::internal_error) << "never sent";
}

// One byte range is read against the size. An open end runs to the last byte, so 5- on 10 bytes
// gives first 5 and length 5. A suffix -N takes the last N bytes capped at the size, so -3 gives 7
// and 3 and -30 gives 0 and 10. An end past the size is cut, so 8-99 gives length 2. A start at or
// past the size, or -0, is unsatisfiable. A reversed range, several ranges, another unit or
// non-numeric bounds mean the whole answer is sent.
TEST(HttpRange, SingleRangesAreReadOthersMeanTheWholeAnswer) {
    using http::byte_range;
    const struct {
        const char* field;
        uint64_t size;
        byte_range::kind_t kind;
        uint64_t first, length;
    } cases[] = {
        {"bytes=0-0", 10, byte_range::partial, 0, 1},       {"bytes=2-4", 10, byte_range::partial, 2, 3},
        {"bytes=5-", 10, byte_range::partial, 5, 5},        {"bytes=-3", 10, byte_range::partial, 7, 3},
        {"bytes=-30", 10, byte_range::partial, 0, 10},      {"bytes=8-99", 10, byte_range::partial, 8, 2},
        {"bytes=10-", 10, byte_range::unsatisfiable, 0, 0}, {"bytes=-0", 10, byte_range::unsatisfiable, 0, 0},
        {"bytes=4-2", 10, byte_range::whole, 0, 0},         {"bytes=0-1,3-4", 10, byte_range::whole, 0, 0},
        {"items=0-1", 10, byte_range::whole, 0, 0},         {"bytes=a-b", 10, byte_range::whole, 0, 0},
        {"bytes=0-", 0, byte_range::unsatisfiable, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const byte_range r = http::ReadRange(c.field, c.size);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == byte_range::partial) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.length, c.length);
        }
    }
}

// Start writes the status line followed by a Date field and then Server. Field and Lines append in
// call order. When End succeeds, the text ends with a blank line.
TEST(HttpFormat, ResponseHeaderLayoutAndRefusals) {
    std::string text;
    cmlib::response_builder header(text);
    header.Start(cmlib::http_status::ok, "srv")
        .Field("Content-Length", uint64_t(12))
        .Lines("Cache-Control: no-cache\r\n");
    ASSERT_TRUE(header.End());
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u) << text;
    EXPECT_NE(text.find(" GMT\r\nServer: srv\r\nContent-Length: 12\r\nCache-Control: no-cache\r\n\r\n"),
              std::string::npos)
        << text;

    // Refused, never cut or passed on: too long, a line break in a value, a
    // line without its end, a name that is no token.
    const std::string longServer(2000, 's');
    // A refused header leaves the output empty rather than partly written. The cases are a
    // 2000-byte value against a 1024-byte limit, a CR LF inside a value that would start a new
    // field, Lines text not ending in CR LF, and a field name containing a blank.
    const struct {
        const char* name;
        std::string value;
        std::string lines;
        size_t limit;
    } refused[] = {
        {"too long for its limit", longServer, "", 1024},
        {"a value with a line break", "a\r\nSet-Cookie: x", "", 8192},
        {"a line without its end", "srv", "Cache-Control: no-cache", 8192},
        {"a name with a blank", "srv", "Cache Control: x\r\n", 8192},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The second argument is the byte limit. At 8192 the other cases fit, so only their named
        // rule refuses them.
        cmlib::response_builder builder(out, c.limit);
        builder.Start(cmlib::http_status::ok, c.value).Lines(c.lines);
        EXPECT_FALSE(builder.End());
        EXPECT_EQ(out, "");
    }

    char date[128];
    // GmtDateText writes into the caller's buffer and returns the text in the fixed HTTP date
    // layout. Zero seconds is the Unix epoch, and later seconds count forward from it.
    EXPECT_EQ(http::GmtDateText(0, date), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http::GmtDateText(1797206400, date), "Mon, 14 Dec 2026 00:00:00 GMT");
}

} // namespace
