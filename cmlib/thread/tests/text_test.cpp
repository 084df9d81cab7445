/*
 * Tests the text helpers and safe_type: the date order of LocalTimeText under two thread locales,
 * messages for known and unknown error numbers, the print buffer's size limit, and increments from
 * several threads. The locale cases need en_US.UTF-8 and de_DE.UTF-8 installed and fail, rather
 * than skip, when either is missing.
 */
#include "cmlib/thread/text.h"
#include "cmlib/thread/safe_type.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using cmlib::LocalTimeText;
using cmlib::TimeTextKind;

namespace {

// Switches the calling thread to a locale for the scope.
class ThreadLocale {
public:
    // newlocale returns null when the locale is not installed; the thread then keeps its current
    // locale and ok() reports false.
    explicit ThreadLocale(const char* name) : loc_(newlocale(LC_ALL_MASK, name, nullptr)) {
        if (loc_) previous_ = uselocale(loc_);
    }
    ~ThreadLocale() {
        if (loc_) {
            uselocale(previous_);
            freelocale(loc_);
        }
    }
    bool ok() const { return loc_ != nullptr; }

private:
    locale_t loc_;
    locale_t previous_ = nullptr;
};

time_t LocalNoonOf20050317() {
    // Builds 9:12:30 local time on 17 March 2005: tm_year counts from 1900, tm_mon from 0, and
    // tm_isdst -1 lets mktime settle daylight saving.
    tm t{};
    t.tm_year = 105;
    t.tm_mon = 2;
    t.tm_mday = 17;
    t.tm_hour = 9;
    t.tm_min = 12;
    t.tm_sec = 30;
    t.tm_isdst = -1;
    return mktime(&t);
}

} // namespace

TEST(LocalTimeText, DateOrderFollowsTheThreadLocale) {
    const time_t when = LocalNoonOf20050317();
    struct Case {
        const char* locale;
        const char* date;
    };
    for (Case c : {Case{"en_US.UTF-8", "03/17/2005"}, Case{"de_DE.UTF-8", "17.03.2005"}}) {
        ThreadLocale scope(c.locale);
        ASSERT_TRUE(scope.ok()) << c.locale << " is not installed";
        EXPECT_EQ(LocalTimeText(TimeTextKind::DateOnly, when), c.date) << c.locale;
        std::string both = LocalTimeText(TimeTextKind::DateAndTime, when);
        EXPECT_EQ(both.rfind(c.date, 0), 0u) << both;
        EXPECT_NE(both.find("09:12:30"), std::string::npos) << both;
        EXPECT_EQ(LocalTimeText(TimeTextKind::TimeOnly, when).find(c.date), std::string::npos);
    }
}

TEST(SystemErrorText, KnownAndUnknownNumbers) {
    EXPECT_EQ(cmlib::SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(cmlib::SystemErrorText(EADDRINUSE), "Address already in use");
    // strerrordesc_np has no text for this number, so the result is empty.
    EXPECT_EQ(cmlib::SystemErrorText(99999), "");
}

TEST(CPrintBuf, FormatsFromTheStartAndRefusesPastItsReservation) {
    cmlib::CPrintBuf buf(64, 16);
    // 29 characters (the 26 of the string, a dash and two digits) exceed the 16 bytes reserved
    // first but stay under the limit of 64.
    EXPECT_EQ(buf.Format("%s-%d", "long enough to need growth", 42), 29);
    EXPECT_STREQ(buf.c_str(), "long enough to need growth-42");
    EXPECT_EQ(buf.Format("%d", 5), 1);
    EXPECT_STREQ(buf.c_str(), "5") << "each Format starts afresh";
    std::string big(64, 'x');
    // 64 characters need 65 bytes with the NUL, one more than the reservation.
    EXPECT_EQ(buf.Format("%s", big.c_str()), -1);
    EXPECT_EQ(buf.Format("%s", big.substr(0, 63).c_str()), 63) << "63 bytes and the NUL fit";
}

TEST(SafeType, ConcurrentAddsAreNotLost) {
    cmlib::safe_type<int32_t> counter(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) counter.add(1);
        });
    for (auto& t : threads) t.join();
    // Four threads each add 1 ten thousand times, so any lost update leaves less than 40000.
    EXPECT_EQ(counter.get(), 40000);
}
