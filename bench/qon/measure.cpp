#include "measure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    }
    return 0;
}

} // namespace

double now_seconds() {
    // CPU time of the process (user and system, so page faults count): the
    // build machines are shared, and wall time mostly measures the neighbours.
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

case_result run_isolated(const std::function<case_report()>& body) {
    int fds[2];
    case_result r;
    if (::pipe(fds) != 0) {
        r.error = "pipe";
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        char line[512];
        try {
            const long base = status_kib("VmRSS:");
            const case_report rep = body();
            const long peak = status_kib("VmHWM:") - base;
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
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out.rfind("ok ", 0) == 0) {
        r.ok = std::sscanf(out.c_str(), "ok %lf %zu %zu %ld", &r.seconds, &r.bytes, &r.nodes, &r.peakKiB) == 4;
    } else {
        r.error = out.empty() ? "child died" : out;
    }
    return r;
}
