#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One measured case, run in a child process of its own so that its peak
// memory is not hidden by what earlier cases left in the allocator.
struct case_result {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0; // document bytes written or read
    std::size_t nodes = 0; // nodes built or read
    long peakKiB = 0;      // peak resident memory above the start
    std::string error;
};

// What a case reports from inside the child.
struct case_report {
    double seconds = 0;
    std::size_t bytes = 0;
    std::size_t nodes = 0;
};

// Runs body in a forked child; a child that has not answered within
// timeoutSeconds is killed.
case_result run_isolated(const std::function<case_report()>& body, int timeoutSeconds);

// One run of a program measured from outside, start-up to exit.
struct process_result {
    bool ok = false;       // exit status 0
    double cpuSeconds = 0; // user and system time of the whole process
    double wallSeconds = 0;
    long peakKiB = 0;   // peak resident memory
    std::string output; // what it wrote to standard output
    std::string error;
};

// Runs argv[0] with its arguments; killed after timeoutSeconds.
process_result run_program(const std::vector<std::string>& argv, int timeoutSeconds);

// This process's resident memory now, and the most it has had (KiB).
long resident_kib();
long peak_resident_kib();

// CPU seconds used by this process so far.
double now_seconds();

template <class Work>
double timed(Work&& work) {
    const double t0 = now_seconds();
    work();
    return now_seconds() - t0;
}
