#include "platform/run_program.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {

namespace {

// A started child: killed when it is given up, and reaped either way.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) Kill();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Kill() {
        ::kill(pid_, SIGKILL);
        Reap();
    }
    int Reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// The spawn's file actions, released however it goes.
struct FileActions {
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t actions;
};

// Appends what the pipe holds now, up to the bound; false at its end.
bool ReadAvailable(int fd, std::string& output, size_t maxBytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN;
        if (got == 0) return false;
        output.append(buffer, std::min(maxBytes - std::min(maxBytes, output.size()), size_t(got)));
    }
}

} // namespace

ProgramRun RunProgram(const std::vector<std::string>& args, const ProgramLimits& limits) {
    ProgramRun run;
    if (args.empty()) {
        run.error = EINVAL;
        return run;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.error = errno;
        return run;
    }
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    // Only our end: the program writes as it would to a terminal, blocking.
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    FileActions file;
    ::posix_spawn_file_actions_addopen(&file.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&file.actions, writeEnd.get(), 1);
    ::posix_spawn_file_actions_adddup2(&file.actions, writeEnd.get(), 2);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (int error = ::posix_spawnp(&pid, argv[0], &file.actions, nullptr, argv.data(), environ); error != 0) {
        run.error = error;
        return run;
    }
    Child child(pid);
    writeEnd.reset();
    // Readable once the program has ended, even when a process it left
    // behind still holds the output open.
    UniqueFd ended(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!ended) {
        run.error = errno;
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    bool outputOpen = true;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.outcome = ProgramRun::Outcome::TimedOut;
            return run; // the child is killed on the way out
        }
        pollfd waits[2] = {{ended.get(), POLLIN, 0}, {outputOpen ? readEnd.get() : -1, POLLIN, 0}};
        if (::poll(waits, 2, int(left.count())) < 0 && errno != EINTR) {
            run.error = errno;
            return run;
        }
        if (waits[1].revents) outputOpen = ReadAvailable(readEnd.get(), run.output, limits.maxOutputBytes);
        if (waits[0].revents) break;
    }
    if (outputOpen) ReadAvailable(readEnd.get(), run.output, limits.maxOutputBytes);
    const int status = child.Reap();
    run.outcome = WIFEXITED(status) ? ProgramRun::Outcome::Exited : ProgramRun::Outcome::Signalled;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    return run;
}

} // namespace platform
