#include "kzsvc/services/remote/screenshot_image.h"
#include "kzsvc/services/remote/screenshot_request.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

using kzsvc::IsScreenshotPath;
using kzsvc::ReadScreenshotRequest;

struct RequestCase {
    const char* url;
    const char* query;
    int format;
    double zoom;
    float rotate;
    int invert;
    int gray;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.url << '?' << c.query; }

class RemoteScreenshotRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(RemoteScreenshotRequest, ReadsTheParametersFromThePathAndTheQuery) {
    const RequestCase& c = GetParam();
    auto r = ReadScreenshotRequest(c.url, c.query);
    EXPECT_EQ(r.format, c.format);
    EXPECT_DOUBLE_EQ(r.zoom, c.zoom);
    EXPECT_FLOAT_EQ(r.rotate, c.rotate);
    EXPECT_EQ(r.invert, c.invert);
    EXPECT_EQ(r.gray, c.gray);
}

INSTANTIATE_TEST_SUITE_P(
    RemotePaths, RemoteScreenshotRequest,
    testing::Values(RequestCase{"screenshot", "", 4, 1.0, 0, 0, 0},
                    RequestCase{"screenshot;zoom0.5;rotate90;gray1;", "", 4, 0.5, 90, 0, 1},
                    RequestCase{"screenshot;fmt1;invert1;", "", 1, 1.0, 0, 1, 0},
                    // The value follows the key directly: "=" makes it unreadable.
                    RequestCase{"screenshot;zoom=0.5;", "", 4, 1.0, 0, 0, 0},
                    // No ';' after the key: no value.
                    RequestCase{"screenshot;zoom0.5", "", 4, 1.0, 0, 0, 0},
                    // Keys are found anywhere, the first occurrence counts.
                    RequestCase{"screenshotzoom2;zoom3;", "", 4, 2.0, 0, 0, 0},
                    RequestCase{"screenshot;fmt0;zoom0;", "", 4, 1.0, 0, 0, 0},
                    // Leading blanks are skipped, reading stops at the first misfit.
                    RequestCase{"screenshot;zoom 0.25x;rotate-45.5deg;fmt3.9;", "", 3, 0.25, -45.5f, 0, 0},
                    RequestCase{"screenshot;gray+2;invert-1;", "", 4, 1.0, 0, -1, 2},
                    RequestCase{"screenshot;rotate1e2;", "", 4, 1.0, 100, 0, 0},
                    RequestCase{"screenshot;fmt0x10;", "", 4, 1.0, 0, 0, 0},
                    RequestCase{"screenshot;fmt99999999999999;", "", 4, 1.0, 0, 0, 0},
                    // The web's form in the query.
                    RequestCase{"screenshot", "zoom=0.5&fmt=3&rotate=90&gray=1&invert=1", 3, 0.5, 90, 1, 1},
                    // Parts without '=' are not read, neither alone nor beside others.
                    RequestCase{"screenshot", "zoom0.5;", 4, 1.0, 0, 0, 0},
                    RequestCase{"screenshot", "zoom0.5;&fmt=1", 1, 1.0, 0, 0, 0},
                    // Per key, the query wins over the path; the path's other keys stay.
                    RequestCase{"screenshot;zoom2;fmt1;", "zoom=0.5", 1, 0.5, 0, 0, 0},
                    // Written in the query but empty: reads as 0, so the default, not the path's.
                    RequestCase{"screenshot;zoom0.5;", "zoom=", 4, 1.0, 0, 0, 0},
                    // Other names, names that only contain a key, and a differently
                    // written name are not parameters (a page's cache-busting part).
                    RequestCase{"screenshot;zoom0.5;", "t=lx2k-3&xzoom=2&zoomx=2&Zoom=2", 4, 0.5, 0, 0, 0},
                    // The first occurrence counts; nothing is percent-decoded.
                    RequestCase{"screenshot", "zoom=0.25&zoom=2&fmt%3D1&gray=%31", 4, 0.25, 0, 0, 0},
                    // Numbers are read as in the path: blanks and '+' skipped, stops at a misfit.
                    RequestCase{"screenshot", "rotate= -45.5deg&gray=+2&invert=1;", 4, 1.0, -45.5f, 1, 2},
                    RequestCase{"screenshot", "=3&&fmt&=&invert", 4, 1.0, 0, 0, 0}));

TEST(RemoteScreenshotRequestLocale, DecimalPointDoesNotDependOnTheLocale) {
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    auto r = ReadScreenshotRequest("screenshot;zoom0.5;rotate1,5;");
    if (german) std::setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(r.zoom, 0.5);
    EXPECT_FLOAT_EQ(r.rotate, 1.0f);
}

struct OutputCase {
    const char* url;
    std::string query;
    std::string output;
};

class RemoteScreenshotOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(RemoteScreenshotOutput, NamesOneOutputOrNone) {
    EXPECT_EQ(ReadScreenshotRequest(GetParam().url, GetParam().query).output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RemoteScreenshotOutput,
    testing::Values(OutputCase{"screenshot", "", ""}, OutputCase{"screenshot;outputHDMI-A-1;", "", "HDMI-A-1"},
                    // As typed into an address bar with a space, and as the browser sends it.
                    OutputCase{"screenshot;output HDMI-A-1;", "", "HDMI-A-1"},
                    OutputCase{"screenshot;output%20DP-2;fmt1;", "", "DP-2"},
                    // The query wins over the path.
                    OutputCase{"screenshot;outputDP-2;", "fmt=1&output=eDP-1", "eDP-1"},
                    OutputCase{"screenshot;outputDP-2", "", ""},
                    // A name longer than any output's is kept too long to match one.
                    OutputCase{"screenshot", "output=" + std::string(100, 'x'), std::string(65, 'x')}));

TEST(RemoteScreenshotPath, OnlyPathsBeginningWithTheExactWord) {
    EXPECT_TRUE(IsScreenshotPath("screenshot"));
    EXPECT_TRUE(IsScreenshotPath("screenshots/anything;zoom2;"));
    EXPECT_FALSE(IsScreenshotPath("Screenshot"));
    EXPECT_FALSE(IsScreenshotPath("screensho"));
    EXPECT_FALSE(IsScreenshotPath("a/screenshot"));
    EXPECT_FALSE(IsScreenshotPath(""));
}

} // namespace

TEST(RemoteScreenshotFallback, EachFormatNumberIsReportedOnceAndUnknownOnesOnlyAFew) {
    EXPECT_TRUE(kzsvc::FirstFallbackFrom(10));
    EXPECT_FALSE(kzsvc::FirstFallbackFrom(10));
    // Two numbers that name no format are two reports, each once.
    EXPECT_TRUE(kzsvc::FirstFallbackFrom(70000));
    EXPECT_TRUE(kzsvc::FirstFallbackFrom(-3));
    EXPECT_FALSE(kzsvc::FirstFallbackFrom(70000));
    // A client counting up: the reports end at the bound, known formats still count.
    size_t reported = 2;
    for (int format = 100000; format < 100100; ++format) reported += kzsvc::FirstFallbackFrom(format);
    EXPECT_EQ(reported, kzsvc::kUnknownFormatsReported);
    EXPECT_TRUE(kzsvc::FirstFallbackFrom(2));
}
