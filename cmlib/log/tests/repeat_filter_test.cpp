/*
 * Tests for repeat_filter: Configure sets an interval and how many copies of one line are written
 * in it. Admit decides per line whether to write it, and adds summaries of ended intervals to a
 * caller's list. EndAll reports every line still held back, and Text formats a summary. Each test
 * feeds lines at chosen times, then checks the written count and the summaries.
 */
#include "cmlib/log/repeat_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cmlib::repeat_filter;
using namespace std::chrono_literals;

// Kinds are plain ints here; the same text under two kinds counts as two different lines.
constexpr int kError = 1, kWarning = 2;
// Every time in these tests is an offset from this zero time point of the filter's clock.
const repeat_filter::clock::time_point t0{};

// How many lines Admit let through during a feed, and every summary it reported along the way.
struct Outcome {
    int written = 0;
    std::vector<repeat_filter::summary> due;
};

// Admits the lines one after the other, a millisecond apart from t0.
Outcome Feed(repeat_filter& filter, const std::vector<std::pair<int, std::string>>& lines) {
    Outcome outcome;
    auto now = t0;
    for (const auto& [kind, text] : lines) {
        if (filter.Admit(kind, text, now, outcome.due)) ++outcome.written;
        // The 1 ms step makes n copies span n-1 ms, so a flood of 5000 stays far inside a 60 s
        // interval.
        now += 1ms;
    }
    return outcome;
}

std::vector<std::pair<int, std::string>> Copies(int kind, const std::string& text, int count) {
    return std::vector<std::pair<int, std::string>>(size_t(count), {kind, text});
}

} // namespace

TEST(RepeatFilter, AFloodOfOneLineIsWrittenAFewTimesAndCountedOnceItsIntervalEnds) {
    struct Case {
        const char* name;
        uint32_t linesWritten;
        int copies, written;
        // The expected count of held-back copies, i.e. copies minus the few written, e.g. 5000 - 3
        // = 4997.
        unsigned long notWritten; // 0: no summary
    };
    const Case cases[] = {
        {"the default few", 3, 5000, 3, 4997},
        {"only the first", 1, 2, 1, 1},
        {"no more than the few", 3, 3, 3, 0},
        {"0 means 1", 0, 10, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repeat_filter filter;
        // A linesWritten of 0 is passed as is; the "0 means 1" case expects one line written.
        filter.Configure(60s, c.linesWritten);
        Outcome flood = Feed(filter, Copies(kError, "handshake failed\n", c.copies));
        EXPECT_EQ(flood.written, c.written);
        EXPECT_TRUE(flood.due.empty()); // the interval goes on

        std::vector<repeat_filter::summary> due;
        // At t0+60s the interval begun by the first copy at t0 has ended, so the flooded line's
        // summary comes due and the new line is still written.
        EXPECT_TRUE(filter.Admit(kWarning, "something else\n", t0 + 60s, due));
        if (c.notWritten == 0) {
            EXPECT_TRUE(due.empty());
            continue;
        }
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].kind, kError);
        EXPECT_EQ(due[0].text, "handshake failed\n");
        EXPECT_EQ(due[0].notWritten, c.notWritten);
        // Span is first to last copy rounded up to whole seconds: 5000 copies give 4999 ms, so 5
        // s; 2 copies give 1 ms, so 1 s.
        EXPECT_EQ(due[0].span, std::chrono::ceil<std::chrono::seconds>(1ms * (c.copies - 1)));
    }
}

// One failure writes two lines, so copies alternate; kinds tell lines apart.
TEST(RepeatFilter, InterleavedLinesAreCountedEachOnItsOwnAndNewLinesAreAllWritten) {
    repeat_filter filter;
    filter.Configure(60s, 3);
    std::vector<std::pair<int, std::string>> lines;
    for (int i = 0; i < 500; ++i) {
        lines.push_back({kError, "SSL_accept failed\n"});
        lines.push_back({kError, "security_handshake error\n"});
        lines.push_back({kWarning, "SSL_accept failed\n"});
        lines.push_back({kWarning, "line " + std::to_string(i) + "\n"});
    }
    Outcome outcome = Feed(filter, lines);
    // Each of the three repeating lines is written 3 times, and each of the 500 numbered lines
    // once.
    EXPECT_EQ(outcome.written, 3 * 3 + 500);
    EXPECT_TRUE(outcome.due.empty());

    std::vector<repeat_filter::summary> due;
    filter.EndAll(due);
    ASSERT_EQ(due.size(), 3u);
    // Each repeating line comes 500 times and 3 are written, so 497 are held back.
    for (const auto& s : due) EXPECT_EQ(s.notWritten, 497u) << s.kind << " " << s.text;
    // Summaries come in the order the lines first appeared; the same text under two kinds gives
    // two.
    EXPECT_EQ(due[0].text, "SSL_accept failed\n");
    EXPECT_EQ(due[1].text, "security_handshake error\n");
    EXPECT_EQ(due[2].text, "SSL_accept failed\n");
    EXPECT_NE(due[0].kind, due[2].kind);

    std::vector<repeat_filter::summary> again;
    filter.EndAll(again); // nothing held back any more
    EXPECT_TRUE(again.empty());
}

TEST(RepeatFilter, ALineInANewIntervalIsWrittenAgainAfterItsSummary) {
    repeat_filter filter;
    filter.Configure(10s, 2);
    std::vector<repeat_filter::summary> due;
    // Five copies at 0 to 4 s with 2 written leave 3 held back over a 4 s span.
    for (int i = 0; i < 5; ++i) filter.Admit(kError, "again\n", t0 + 1s * i, due);
    EXPECT_TRUE(due.empty());
    EXPECT_TRUE(filter.Admit(kError, "again\n", t0 + 10s, due));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].notWritten, 3u);
    EXPECT_EQ(due[0].span, 4s);
    // The new interval counts from here.
    EXPECT_TRUE(filter.Admit(kError, "again\n", t0 + 11s, due));
    // A third copy inside the new interval passes the limit of 2, and no interval has ended, so no
    // summary is added.
    EXPECT_FALSE(filter.Admit(kError, "again\n", t0 + 19s, due));
    EXPECT_EQ(due.size(), 1u);
}

TEST(RepeatFilter, IntervalZeroWritesEveryLine) {
    repeat_filter filter;
    filter.Configure(0s, 3);
    // With a zero interval every copy is written and nothing is held back for EndAll.
    EXPECT_EQ(Feed(filter, Copies(kError, "same\n", 100)).written, 100);
    std::vector<repeat_filter::summary> due;
    filter.EndAll(due);
    EXPECT_TRUE(due.empty());
}

// A peer that varies its lines can't make the filter grow: the oldest line
// followed gives way, with its summary.
TEST(RepeatFilter, MoreDifferentLinesThanFollowedEndTheOldestEarly) {
    repeat_filter filter;
    filter.Configure(60s, 1);
    std::vector<std::pair<int, std::string>> lines = Copies(kError, "flood\n", 4);
    // These kTrackedLines distinct lines, together with the flood, are one more line than the
    // filter follows.
    for (size_t i = 0; i < repeat_filter::kTrackedLines; ++i)
        lines.push_back({kError, "other " + std::to_string(i) + "\n"});
    Outcome outcome = Feed(filter, lines);
    // One copy of the flood, then each distinct line once.
    EXPECT_EQ(outcome.written, 1 + int(repeat_filter::kTrackedLines));
    ASSERT_EQ(outcome.due.size(), 1u);
    EXPECT_EQ(outcome.due[0].text, "flood\n");
    // Four copies with one written leave 3, reported when the flood's line is dropped early.
    EXPECT_EQ(outcome.due[0].notWritten, 3u);
}

TEST(RepeatFilter, SummaryNamesCountSpanAndTheLine) {
    struct Case {
        repeat_filter::summary summary;
        const char* text;
    };
    const Case cases[] = {
        {{kError, "socket_thr: DoFullWork throws: security_handshake error\n", 4997, 2s},
         "Repeated 4997 more times in 2 s: socket_thr: DoFullWork throws: security_handshake error\n"},
        {{kWarning, "no line end", 1, 1s}, "Repeated 1 more time in 1 s: no line end\n"},
    };
    // One copy gives "time" rather than "times", and a missing line end is added.
    for (const Case& c : cases) EXPECT_EQ(repeat_filter::Text(c.summary), c.text);
}
