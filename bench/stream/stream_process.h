// Running the serving process and talking to its stream, for the stream
// benchmarks (X11 and Wayland).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace stream_bench {

// Seconds of CPU (user + system) in a /proc stat file, a process's or a
// thread's; NaN when it can't be read.
double CpuSecondsIn(const std::string& statPath);
// The process's, from /proc/PID/stat.
double CpuSeconds(pid_t pid);

// Starts the program (found in $PATH) with its standard error to /dev/null
// and its output to stdoutFd unless that is -1; throws when it can't.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1);
// Asks the process to end; kills it when it has not after two seconds.
void End(pid_t pid);
// Runs the program to its end, its output to /dev/null: its exit status, -1
// when it did not exit.
int RunToEnd(const std::vector<std::string>& args);

// A private installation in a scratch folder of its own (registry, TMPDIR,
// through this process's environment), with the remote service on a free
// port; BIN holds kzreg.
struct Installation {
    std::filesystem::path scratch;
    uint16_t port = 0;
};
Installation MakeInstallation(const std::filesystem::path& bin, const std::string& name);

uint16_t FreePort();
// A connection that has asked for the target; throws when the service does
// not answer within 10 s.
int Connect(uint16_t port, const std::string& target);

} // namespace stream_bench
