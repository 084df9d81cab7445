// Timing helpers of the capture benchmarks: a piece of work in milliseconds,
// medians, whole programs run to their end.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// posix_spawnp takes it to pass this process's environment on to the child.
extern char** environ;

namespace capture_bench {

// Wall time of one call on the steady clock, in milliseconds.
inline double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // An even count averages the two middle samples: {1, 2, 4, 9} gives 3.
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

inline double minimum(const std::vector<double>& samples) { return *std::min_element(samples.begin(), samples.end()); }

// Runs a program to completion with its standard output going to `output`.
inline void runProcess(const std::vector<std::string>& command, const std::string& output) {
    // The pointers borrow from command's strings, which outlive the spawn.
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output is opened on output, which is created or truncated.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An abnormal exit or a non-zero status throws, naming the program.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
}

inline off_t fileSize(const std::string& path) {
    struct stat info {};
    // -1 when the file cannot be stat'ed.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace capture_bench
