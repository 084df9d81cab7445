/*
 * Helpers the stream benchmarks share for running and measuring child programs. CpuSecondsIn
 * parses the CPU-time fields of a /proc stat file, and CpuSeconds points it at a process. Spawn
 * starts a program from $PATH with the environment this process holds at that moment, and End and
 * RunToEnd reap what it starts. MakeInstallation must run before the service is spawned: it sets
 * REGISTRY and TMPDIR variables in this process so that kzreg, and later the service, inherit
 * them, and it stores a port from FreePort that Connect later dials.
 */
#include "bench/stream/stream_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace stream_bench {

using namespace std::chrono_literals;

double CpuSecondsIn(const std::string& statPath) {
    std::ifstream in(statPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold spaces or ')', so the last ')' ends it and fields
    // are split only after it. An unreadable file gives empty text and so NaN.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::vector<std::string> fields;
    std::string field;
    // Running to text.size() inclusive flushes the last field, which has no space after it.
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // After the name: state is field 3 of the file, utime 14 and stime 15.
    if (fields.size() < 13) return NAN;
    // Ticks are converted to seconds: for example, utime 250 plus stime 50 at 100 ticks a second
    // gives 3.0.
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

double CpuSeconds(pid_t pid) { return CpuSecondsIn("/proc/" + std::to_string(pid) + "/stat"); }

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    // The pointers borrow args' buffers, which outlive the posix_spawnp call below.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child a copy on descriptor 1 without close-on-exec, so a close-on-exec
    // descriptor from the caller still reaches the child.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) throw std::runtime_error("can't start " + args[0]);
    return pid;
}

void End(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    // Polls 200 times at 10 ms, about two seconds, before SIGKILL; the final blocking waitpid
    // reaps the child either way.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

int RunToEnd(const std::vector<std::string>& args) {
    // The parent's copy is close-on-exec and is closed once the child holds its own copy on
    // stdout.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn(args, quiet);
    ::close(quiet);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, never a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Installation MakeInstallation(const std::filesystem::path& bin, const std::string& name) {
    Installation made;
    // The process id keeps concurrent runs with the same name apart.
    made.scratch = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.scratch / "tmp");
    ::setenv("GLASSPANE_REGISTRY", (made.scratch / "registry").c_str(), 1);
    ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
    ::setenv("TMPDIR", (made.scratch / "tmp").c_str(), 1);
    // The port is picked before kzreg writes it into the service's settings, so Connect later
    // dials the same number.
    made.port = FreePort();
    const std::string key = "HKLM\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2";
    const std::string kzreg = (bin / "kzreg").string();
    // Either write failing aborts setup, because the service would otherwise use the wrong root
    // folder or port.
    if (RunToEnd({kzreg, "add", key + "\\Environment", "/v", "FOLDER_ROOT", "/t", "REG_SZ", "/d", made.scratch.string(),
                  "/f"}) != 0 ||
        RunToEnd({kzreg, "add", key + "\\Settings\\kzremotesvc", "/v", "http port", "/t", "REG_DWORD", "/d",
                  std::to_string(made.port), "/f"}) != 0)
        throw std::runtime_error("kzreg could not write the benchmark's settings");
    return made;
}

uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port 0, so bind lets the kernel pick a free loopback port,
    // which getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(s);
    return ntohs(a.sin_port);
}

int Connect(uint16_t port, const std::string& target) {
    // 100 attempts with 100 ms pauses give the service about ten seconds to start listening; a
    // short write also counts as a failed attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // The response is left unread on the returned socket for the caller to consume.
            const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::write(s, request.data(), request.size()) == ssize_t(request.size())) return s;
        }
        ::close(s);
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("the service does not answer");
}

} // namespace stream_bench
