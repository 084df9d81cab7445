// What the accept loop writes while a shortage of resources lasts.
#include "cmlib/sockets/shortage_report.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using cmlib::shortage_report;
using line = shortage_report::line;
using namespace std::chrono_literals;

struct Step {
    std::chrono::milliseconds at; // since the start
    bool handedOver;              // a connection got a thread, else a failure
    line expected;                // for a failure
    unsigned long endedRetries;   // for a hand-over
};

TEST(SocketShortageReport, FirstFailureThenOneSummaryPerIntervalThenTheEnd) {
    const std::vector<Step> steps = {
        {0ms, true, line::none, 0}, // no shortage to end
        {100ms, false, line::first, 0},
        {200ms, false, line::none, 0},
        {10099ms, false, line::none, 0},
        {10100ms, false, line::summary, 0},
        {10200ms, false, line::none, 0},
        {20099ms, false, line::none, 0},
        {20150ms, false, line::summary, 0},
        {20250ms, true, line::none, 7},
        {20300ms, true, line::none, 0},
        // A new shortage is reported from its start again.
        {20400ms, false, line::first, 0},
        {30000ms, false, line::none, 0},
        {30100ms, true, line::none, 2},
    };
    shortage_report report;
    const auto start = shortage_report::clock::now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        if (step.handedOver) {
            EXPECT_EQ(report.End(), step.endedRetries);
            EXPECT_FALSE(report.Active());
        } else {
            EXPECT_EQ(report.Failure(start + step.at), step.expected);
            EXPECT_TRUE(report.Active());
        }
    }
}

} // namespace
