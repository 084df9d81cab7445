/*
 * Rate-limits reports of a lasting failure: the first is reported at once, then at most one
 * summary per kInterval, and End returns and clears the count.
 */
#include "cmlib/sockets/shortage_report.h"

namespace cmlib {

shortage_report::line shortage_report::Failure(clock::time_point now) noexcept {
    if (retries_++ == 0) {
        lastReport_ = now;
        return line::first;
    }
    if (now - lastReport_ < kInterval) return line::none;
    lastReport_ = now;
    return line::summary;
}

unsigned long shortage_report::End() noexcept {
    unsigned long retries = retries_;
    retries_ = 0;
    return retries;
}

} // namespace cmlib
