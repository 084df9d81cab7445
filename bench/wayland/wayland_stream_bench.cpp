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

#include "bench/stream/stream_process.h"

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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace stream_bench;

// The same id launches the animated window, finds it in the tree and kills it.
const std::string kAnimationId = "glasspane-bench-animation";

struct CpuSample {
    double process = 0;
    std::vector<std::pair<std::string, double>> threads; // by thread id
};

// Also reads each thread's own stat file under task/. A missing task folder leaves the thread list
// empty instead of throwing.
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
    // Thread ids are matched by name. A thread absent from the earlier sample counts from 0, so
    // its whole total counts, and a thread gone by the later sample is skipped. For example, 1.5 s
    // before and 2.0 s after gives 0.5.
    double most = 0;
    for (const auto& [id, seconds] : after.threads) {
        double earlier = 0;
        for (const auto& [otherId, otherSeconds] : before.threads)
            if (otherId == id) earlier = otherSeconds;
        most = std::max(most, seconds - earlier);
    }
    return most;
}

// Counts the stream's frames by their part headers, across reads.
class FrameCounter {
public:
    size_t Feed(std::string_view bytes) {
        // The marker is 24 bytes long.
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

// The counter is passed in and persists across calls, so a header split between two measuring
// windows is still counted once.
Result Measure(int fd, pid_t service, pid_t compositor, FrameCounter& counter, Clock::duration duration) {
    Result result;
    const CpuSample before = Sample(service);
    // A compositor id of 0 or less skips its sampling and leaves compositorCpu at 0.
    const double compositorBefore = compositor > 0 ? Sample(compositor).process : NAN;
    const auto start = Clock::now(), end = start + duration;
    std::vector<char> buffer(1 << 20);
    while (Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // The poll timeout never drops below 1 ms; on timeout the loop re-checks the clock and
        // ends at the deadline.
        if (::poll(&ready, 1, int(std::max<long long>(1, left))) <= 0) continue;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read of 0 means the service closed the stream, which fails the run.
        if (got <= 0) throw std::runtime_error("the stream ended");
        result.bytes += size_t(got);
        result.frames += counter.Feed({buffer.data(), size_t(got)});
    }
    // The real elapsed time is used, which may pass the requested duration by up to one read.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const CpuSample after = Sample(service);
    result.serviceCpu = after.process - before.process;
    result.busiestThreadCpu = BusiestThread(before, after);
    if (compositor > 0) result.compositorCpu = Sample(compositor).process - compositorBefore;
    return result;
}

void Print(const char* name, const Result& r) {
    // CPU is shown as percent of one core over the elapsed time, plus milliseconds per frame: for
    // example, 3 s of service CPU over 10 s with 150 frames prints 30.00 and 20.00. With no frames
    // the per-frame column is 0 rather than a division by zero.
    std::printf("%-26s %8.1f %10zu %9.2f %9.2f %11.2f %9.2f\n", name, double(r.frames) / r.seconds, r.frames,
                100 * r.serviceCpu / r.seconds, 100 * r.busiestThreadCpu / r.seconds,
                r.frames ? 1000 * r.serviceCpu / double(r.frames) : 0.0, 100 * r.compositorCpu / r.seconds);
}

bool AnimationShown() {
    // grep -q exits 0 only when the compositor's tree holds a window with that app_id.
    return RunToEnd({"sh", "-c", "swaymsg -t get_tree | grep -q '\"app_id\": \"" + kAnimationId + "\"'"}) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wayland_stream_bench BIN_DIR [still-seconds] [moving-seconds] [fps]\n");
        return 2;
    }
    // Line buffering makes each result line appear as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* why = std::getenv("GLASSPANE_WAYLAND_UNAVAILABLE")) {
        std::fprintf(stderr, "######## no sway session: %s ########\n", why);
        return 1;
    }
    const fs::path bin = argv[1];
    const int stillSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    const int movingSeconds = argc > 3 ? std::max(2, std::atoi(argv[3])) : 10;
    // Durations are at least 2 s, and fps is clamped to between 1 and 60.
    const int fps = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 60) : 15;
    // Without the variable, compositor CPU is not sampled.
    const pid_t compositor = std::getenv("GLASSPANE_SWAY_PID") ? std::atoi(std::getenv("GLASSPANE_SWAY_PID")) : -1;
    // It must come before Spawn, because the service inherits the registry and TMPDIR variables
    // that it sets.
    const Installation installation = MakeInstallation(bin, "gp-wayland-stream-bench");
    const uint16_t port = installation.port;

    const pid_t service = Spawn({(bin / "kzsvc").string(), "/d", "/sname", "kzremotesvc"});
    int status = 0;
    try {
        const int stream = Connect(port, "/stream;fps" + std::to_string(fps) + ";");
        FrameCounter counter;
        std::printf("%s, outputs %s, /stream at fps %d\n", bin.c_str(),
                    std::getenv("GLASSPANE_SWAY_OUTPUTS") ? std::getenv("GLASSPANE_SWAY_OUTPUTS") : "?", fps);
        std::printf("%-26s %8s %10s %9s %9s %11s %9s\n", "", "frames/s", "frames", "% core", "% thread", "CPU ms/frame",
                    "% sway");
        // The result is discarded; this window absorbs the first full frame and startup costs.
        Measure(stream, service, compositor, counter, 3s); // the first frame, warm buffers
        const Result still = Measure(stream, service, compositor, counter, std::chrono::seconds(stillSeconds));
        Print("still screen", still);

        // A native window redrawing a counter about 50 times a second.
        RunToEnd({"swaymsg", "exec",
                  "foot --app-id=" + kAnimationId +
                      " sh -c 'i=0; while :; do i=$((i+1)); printf \"\\r%08d\" $i; sleep 0.02; done'"});
        // Waits up to 100 × 100 ms for the window to appear, then measures even if it never did.
        for (int i = 0; i < 100 && !AnimationShown(); ++i) std::this_thread::sleep_for(100ms);
        // One discarded second lets the stream react to the new window first.
        Measure(stream, service, compositor, counter, 1s);
        const Result moving = Measure(stream, service, compositor, counter, std::chrono::seconds(movingSeconds));
        Print("native window animating", moving);
        RunToEnd({"swaymsg", "[app_id=" + kAnimationId + "]", "kill"});
        // The run fails when a still screen sent frames after warm-up, or when the animation
        // produced none.
        if (still.frames != 0 || moving.frames == 0) status = 1;
        ::close(stream);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_stream_bench: %s\n", e.what());
        status = 1;
    }
    // The service is ended and the scratch folder removed whether the measurement succeeded or
    // threw.
    End(service);
    std::error_code ignored;
    fs::remove_all(installation.scratch, ignored);
    return status;
}
