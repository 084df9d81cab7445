#pragma once

#include <cstddef>
#include <functional>
#include <string>

// One measured case, run in a child process of its own so that its peak
// memory is not hidden by what earlier cases left in the allocator.
struct case_result {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0;      // document bytes written or read
    std::size_t nodes = 0;      // nodes built or read
    long peakKiB = 0;           // peak resident memory above the start
    std::string error;
};

// What a case reports from inside the child.
struct case_report {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t nodes = 0;
};

case_result run_isolated(const std::function<case_report()>& body);

// CPU seconds used by this process so far.
double now_seconds();
