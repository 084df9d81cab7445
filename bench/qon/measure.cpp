/*
 * Runs benchmark work in separate processes and measures it. run_isolated forks and runs a
 * function in the child, which reports one text line back through a pipe. run_program forks and
 * execs a program with its standard output captured. Both hand the pipe's read end to collect,
 * which gathers output until end of file or a deadline, then reaps the child and gets its resource
 * usage. resident_kib and peak_resident_kib read this process's own figures from
 * /proc/self/status, and now_seconds supplies the CPU clock that timed uses.
 */
#include "measure.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>

namespace {

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        // Lines read like "VmRSS:    1234 kB": skipping the field and one more character leaves
        // the number, and stol skips the spaces and stops at the unit; a field that is never found
        // gives 0.
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    }
    return 0;
}

// Reads the child's output until it closes its end or the deadline passes,
// then reaps it (killing it first when late). False when it was late.
bool collect(pid_t pid, int fd, int timeoutSeconds, std::string& out, rusage* usage, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool late = false;
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll loops back to the deadline check instead of reading.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means the child has closed its end, normally by exiting; an error also ends the
        // loop.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Killing the child before wait4 keeps a late child from blocking the reap.
    if (late) ::kill(pid, SIGKILL);
    ::wait4(pid, status, 0, usage);
    return !late;
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

} // namespace

long resident_kib() { return status_kib("VmRSS:"); }

long peak_resident_kib() { return status_kib("VmHWM:"); }

double now_seconds() {
    // CPU time of the process (user and system, so page faults count): the
    // build machines are shared, and wall time mostly measures the neighbours.
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

case_result run_isolated(const std::function<case_report()>& body, int timeoutSeconds) {
    int fds[2];
    case_result r;
    if (::pipe(fds) != 0) {
        r.error = "pipe";
        return r;
    }
    // Flushing first stops stdio data buffered in this process from being written a second time by
    // the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        char line[512];
        try {
            const long base = resident_kib();
            const case_report rep = body();
            // This is the peak minus the resident size just before the body ran, so memory already
            // present in the child when the case starts is not charged to it.
            const long peak = peak_resident_kib() - base;
            std::snprintf(line, sizeof line, "ok %.9f %zu %zu %ld", rep.seconds, rep.bytes, rep.nodes, peak);
        } catch (const std::exception& e) {
            std::snprintf(line, sizeof line, "error %s", e.what());
        } catch (...) {
            std::snprintf(line, sizeof line, "error unknown");
        }
        (void)!::write(fds[1], line, std::strlen(line));
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    int status = 0;
    rusage usage{};
    if (!collect(pid, fds[0], timeoutSeconds, out, &usage, &status)) {
        r.error = "timed out";
        return r;
    }
    if (out.rfind("ok ", 0) == 0) {
        // ok is set only when all four fields parse.
        r.ok = std::sscanf(out.c_str(), "ok %lf %zu %zu %ld", &r.seconds, &r.bytes, &r.nodes, &r.peakKiB) == 4;
    } else {
        // Output without the ok prefix is the child's error text; no output at all means the child
        // ended before writing, for example on a signal.
        r.error = out.empty() ? "child died" : out;
    }
    return r;
}

process_result run_program(const std::vector<std::string>& argv, int timeoutSeconds) {
    process_result r;
    int fds[2];
    if (::pipe(fds) != 0) {
        r.error = "pipe";
        return r;
    }
    std::vector<char*> args;
    // The pointers refer into argv's strings, which stay alive until the child has called execv.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // In the child, standard output becomes the pipe; execv takes a path with no PATH lookup, and
    // a failed exec exits with 127, which the parent reports as exit status 127.
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    rusage usage{};
    const bool inTime = collect(pid, fds[0], timeoutSeconds, r.output, &usage, &status);
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpuSeconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    // ru_maxrss is given in kilobytes on Linux.
    r.peakKiB = usage.ru_maxrss;
    r.ok = inTime && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!inTime)
        r.error = "timed out";
    else if (!r.ok)
        r.error = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return r;
}
