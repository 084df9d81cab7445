// The live stream in a Wayland session (run by stream.sh under headless
// sway): the remote service's whole-process CPU and its busiest thread's, and
// the compositor's, on a still screen and while a native window animates,
// with the frames a second the stream sends.
//   wayland_stream_bench BIN_DIR [still-seconds] [moving-seconds] [fps]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kAnimationId = "glasspane-bench-animation";

// Seconds of CPU (user + system) in a /proc stat file: a process's or a thread's.
double CpuSecondsIn(const fs::path& stat) {
    std::ifstream in(stat);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    if (fields.size() < 13) return NAN;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(::sysconf(_SC_CLK_TCK));
}

struct CpuSample {
    double process = 0;
    std::vector<std::pair<std::string, double>> threads; // by thread id
};

CpuSample Sample(pid_t pid) {
    CpuSample sample;
    const fs::path proc = "/proc/" + std::to_string(pid);
    sample.process = CpuSecondsIn(proc / "stat");
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator(proc / "task", ignored))
        sample.threads.emplace_back(task.path().filename().string(), CpuSecondsIn(task.path() / "stat"));
    return sample;
}

// The CPU seconds of the thread that used most between two samples.
double BusiestThread(const CpuSample& before, const CpuSample& after) {
    double most = 0;
    for (const auto& [id, seconds] : after.threads) {
        double earlier = 0;
        for (const auto& [otherId, otherSeconds] : before.threads)
            if (otherId == id) earlier = otherSeconds;
        most = std::max(most, seconds - earlier);
    }
    return most;
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) throw std::runtime_error("can't start " + args[0]);
    return pid;
}

int Run(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks the process to end; kills it when it has not after two seconds.
void End(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::write(s, request.data(), request.size()) == ssize_t(request.size())) return s;
        }
        ::close(s);
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("the service does not answer");
}

// Counts the stream's frames by their part headers, across reads.
class FrameCounter {
public:
    size_t Feed(std::string_view bytes) {
        static constexpr std::string_view kPart = "Content-Type: image/jpeg";
        tail_.append(bytes);
        size_t found = 0;
        for (size_t at = tail_.find(kPart); at != std::string::npos; at = tail_.find(kPart, at + kPart.size())) ++found;
        // Keep what could be the start of a header cut by the read.
        if (tail_.size() >= kPart.size()) tail_.erase(0, tail_.size() - (kPart.size() - 1));
        return found;
    }

private:
    std::string tail_;
};

struct Result {
    double seconds = 0;
    size_t frames = 0, bytes = 0;
    double serviceCpu = 0, busiestThreadCpu = 0, compositorCpu = 0;
};

Result Measure(int fd, pid_t service, pid_t compositor, FrameCounter& counter, Clock::duration duration) {
    Result result;
    const CpuSample before = Sample(service);
    const double compositorBefore = compositor > 0 ? Sample(compositor).process : NAN;
    const auto start = Clock::now(), end = start + duration;
    std::vector<char> buffer(1 << 20);
    while (Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (::poll(&ready, 1, int(std::max<long long>(1, left))) <= 0) continue;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) throw std::runtime_error("the stream ended");
        result.bytes += size_t(got);
        result.frames += counter.Feed({buffer.data(), size_t(got)});
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const CpuSample after = Sample(service);
    result.serviceCpu = after.process - before.process;
    result.busiestThreadCpu = BusiestThread(before, after);
    if (compositor > 0) result.compositorCpu = Sample(compositor).process - compositorBefore;
    return result;
}

void Print(const char* name, const Result& r) {
    std::printf("%-26s %8.1f %10zu %9.2f %9.2f %11.2f %9.2f\n", name, double(r.frames) / r.seconds, r.frames,
                100 * r.serviceCpu / r.seconds, 100 * r.busiestThreadCpu / r.seconds,
                r.frames ? 1000 * r.serviceCpu / double(r.frames) : 0.0, 100 * r.compositorCpu / r.seconds);
}

bool AnimationShown() {
    const pid_t pid = Spawn({"sh", "-c", "swaymsg -t get_tree | grep -q '\"app_id\": \"" + kAnimationId + "\"'"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wayland_stream_bench BIN_DIR [still-seconds] [moving-seconds] [fps]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* why = std::getenv("GLASSPANE_WAYLAND_UNAVAILABLE")) {
        std::fprintf(stderr, "######## no sway session: %s ########\n", why);
        return 1;
    }
    const fs::path bin = argv[1];
    const int stillSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    const int movingSeconds = argc > 3 ? std::max(2, std::atoi(argv[3])) : 10;
    const int fps = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 60) : 15;
    const pid_t compositor = std::getenv("GLASSPANE_SWAY_PID") ? std::atoi(std::getenv("GLASSPANE_SWAY_PID")) : -1;
    const fs::path scratch = fs::temp_directory_path() / ("gp-wayland-stream-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "tmp");
    ::setenv("GLASSPANE_REGISTRY", (scratch / "registry").c_str(), 1);
    ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    const uint16_t port = FreePort();
    const std::string key = "HKLM\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2";
    Run({(bin / "kzreg").string(), "add", key + "\\Environment", "/v", "FOLDER_ROOT", "/t", "REG_SZ", "/d",
         scratch.string(), "/f"});
    Run({(bin / "kzreg").string(), "add", key + "\\Settings\\kzremotesvc", "/v", "http port", "/t", "REG_DWORD", "/d",
         std::to_string(port), "/f"});

    const pid_t service = Spawn({(bin / "kzsvc").string(), "/d", "/sname", "kzremotesvc"});
    int status = 0;
    try {
        const int stream = Connect(port, "/stream;fps" + std::to_string(fps) + ";");
        FrameCounter counter;
        std::printf("%s, outputs %s, /stream at fps %d\n", bin.c_str(),
                    std::getenv("GLASSPANE_SWAY_OUTPUTS") ? std::getenv("GLASSPANE_SWAY_OUTPUTS") : "?", fps);
        std::printf("%-26s %8s %10s %9s %9s %11s %9s\n", "", "frames/s", "frames", "% core", "% thread", "CPU ms/frame",
                    "% sway");
        Measure(stream, service, compositor, counter, 3s); // the first frame, warm buffers
        const Result still = Measure(stream, service, compositor, counter, std::chrono::seconds(stillSeconds));
        Print("still screen", still);

        // A native window redrawing a counter about 50 times a second.
        Run({"swaymsg", "exec",
             "foot --app-id=" + kAnimationId +
                 " sh -c 'i=0; while :; do i=$((i+1)); printf \"\\r%08d\" $i; sleep 0.02; done'"});
        for (int i = 0; i < 100 && !AnimationShown(); ++i) std::this_thread::sleep_for(100ms);
        Measure(stream, service, compositor, counter, 1s);
        const Result moving = Measure(stream, service, compositor, counter, std::chrono::seconds(movingSeconds));
        Print("native window animating", moving);
        Run({"swaymsg", "[app_id=" + kAnimationId + "]", "kill"});
        if (still.frames != 0 || moving.frames == 0) status = 1;
        ::close(stream);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_stream_bench: %s\n", e.what());
        status = 1;
    }
    End(service);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
