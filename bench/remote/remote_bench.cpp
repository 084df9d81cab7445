// Time of whole screenshot requests against the remote service on a
// desktop-like screen: time to the first byte of the answer and to its end.
//   remote_bench [rounds]     (on a display; run.sh gives it a 1920 x 1080 Xvfb)
#include "bench/capture/desktop_scene.h"
#include "cmlib/env/module_environment.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "image/workspace.h"
#include "kzlib/kzlib.h"
#include "kzsvc/host.h"
#include "kzsvc/resources/resource.h"
#include "kzsvc/services/remote/remote_service.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

struct Timing {
    double firstByteMs = 0;
    double totalMs = 0;
    size_t bytes = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Timing Request(uint16_t port, const std::string& target) {
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const auto start = Clock::now();
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        std::perror("request");
        std::exit(1);
    }
    Timing t;
    static std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::recv(s.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        if (t.bytes == 0) t.firstByteMs = Ms(Clock::now() - start);
        t.bytes += size_t(got);
    }
    t.totalMs = Ms(Clock::now() - start);
    return t;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Where the time of one answer goes: the same steps as the service, timed one by one.
void Phases(int rounds) {
    namespace image = glasspane::image;
    std::vector<double> capture, encode;
    image::Workspace workspace;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        image::Picture picture;
        image::CaptureScreen(picture, workspace);
        auto t1 = Clock::now();
        picture.Encode(image::kPng, workspace);
        auto t2 = Clock::now();
        capture.push_back(Ms(t1 - t0));
        encode.push_back(Ms(t2 - t1));
    }
    std::printf("phases (median ms): capture into memory %.1f, PNG encoding %.1f\n", Percentile(capture, 0.5),
                Percentile(encode, 0.5));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const fs::path scratch = fs::temp_directory_path() / ("gp-remote-bench-" + platform::NewUuidText());
    fs::create_directories(scratch / "tmp");
    ::setenv("GLASSPANE_REGISTRY", (scratch / "registry").c_str(), 1);
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    Key::Create(Hive::LocalMachine, cmlib::kEnvironmentKey)->Set(Value::Text("FOLDER_ROOT", scratch.string()));
    // 65536: low 16 bits 0, a free port.
    Key::Create(Hive::LocalMachine, std::string(cmlib::kProductKey) + "\\Settings\\kzremotesvc")
        ->Set(Value::Number("http port", 0x10000));

    int status = 0;
    {
        capture_bench::DesktopScene scene;
        cmlib::res::SetResourceInstance(kzsvc::OwnModule());
        kzsvc::CKZRemoteService service(kzsvc::OwnModule(), kzsvc::ids::kRemoteName, kzsvc::ids::kRemoteDisplayName,
                                        kzsvc::ids::kRemoteDescription, 0, "kzmsgs");
        service.OnPrepareRun();
        const uint16_t port = service.ListenerPort();
        std::printf("%d rounds per target on %s, screen answered by kzremote_socket_thr\n", rounds,
                    std::getenv("DISPLAY"));
        std::printf("%-34s %10s %10s %10s %10s %10s\n", "target", "bytes", "first ms", "total ms", "p90 total",
                    "min total");
        for (const char* target : {"/screenshot", "/screenshot;fmt1;", "/screenshot;zoom0.5;",
                                   "/screenshot;gray1;rotate90;", "/screenshot;fmt3;"}) {
            Request(port, target); // warm-up
            std::vector<double> first, total;
            size_t bytes = 0;
            for (int i = 0; i < rounds; ++i) {
                Timing t = Request(port, target);
                first.push_back(t.firstByteMs);
                total.push_back(t.totalMs);
                bytes = t.bytes;
            }
            if (bytes == 0) status = 1;
            std::printf("%-34s %10zu %10.1f %10.1f %10.1f %10.1f\n", target, bytes, Percentile(first, 0.5),
                        Percentile(total, 0.5), Percentile(total, 0.9), Percentile(total, 0.0));
        }
        service.OnPrepareStop();
        Phases(rounds);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
