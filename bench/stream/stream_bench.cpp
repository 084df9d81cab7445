// The live stream against ffmpeg's x11grab + MJPEG on the same moving
// screen, in one run: frames a second, CPU of the whole serving process, CPU
// and bytes per frame, and the time from a change on screen to its frame
// arriving (a counter drawn on screen and read back from each frame).
//   stream_bench BIN_DIR [seconds] [quality]   (run.sh gives it a 1920 x 1080 Xvfb)
#include "bench/capture/desktop_scene.h"
#include "image/jpeg_writer.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "image/workspace.h"
#include "image/writers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kCounterBits = 16, kBlock = 40;
constexpr int kAnimationHz = 60;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Seconds of CPU the process has used (user + system).
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    // After the name: state is field 3 of the file, utime 14 and stime 15.
    return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / double(::sysconf(_SC_CLK_TCK));
}

// A moving screen: the scene's own content and a 16-bit frame counter as
// black and white blocks along the top; the time each counter value was
// on screen is kept.
class Animation {
public:
    enum class Scene { Desktop, Photo };
    explicit Animation(Scene scene) : scene_(scene) {
        // The desktop stays while the animation pauses: its windows going
        // away would be a change of the screen.
        if (scene == Scene::Desktop) desktop_ = std::make_unique<capture_bench::DesktopScene>();
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
        // A photo-like picture twice the screen's height: smooth colour and grain.
        photo_.resize(size_t(kWidth) * kHeight * 2);
        uint32_t seed = 12345;
        for (int y = 0; y < 2 * kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int grain = int(seed >> 27) - 16;
                const auto channel = [&](double phase) {
                    return uint32_t(std::clamp(
                        int(128 + 90 * std::sin(x / 170.0 + phase) * std::cos(y / 130.0 - phase)) + grain, 0, 255));
                };
                photo_[size_t(y) * kWidth + x] = channel(0.0) << 16 | channel(1.7) << 8 | channel(3.1);
            }
        times_ = std::make_unique<std::atomic<int64_t>[]>(size_t(1) << kCounterBits);
    }
    ~Animation() {
        Stop();
        xcb_disconnect(connection_);
    }
    void Start() {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    // When the counter value was last drawn and on screen.
    Clock::time_point DrawnAt(unsigned counter) const {
        return Clock::time_point(Clock::duration(times_[counter & 0xFFFF].load()));
    }

private:
    void Put(int x, int y, int width, int height, const uint32_t* pixels, int stride) {
        // Strips within the core protocol's request size.
        const int rows = std::max(1, 60000 / width);
        std::vector<uint32_t> strip;
        for (int top = 0; top < height; top += rows) {
            const int count = std::min(rows, height - top);
            strip.resize(size_t(width) * count);
            for (int r = 0; r < count; ++r)
                std::memcpy(&strip[size_t(r) * width], pixels + size_t(top + r) * stride, size_t(width) * 4);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, gc_, uint16_t(width), uint16_t(count),
                          int16_t(x), int16_t(y + top), 0, 24, uint32_t(strip.size() * 4),
                          reinterpret_cast<const uint8_t*>(strip.data()));
        }
    }
    void DrawCounter(unsigned counter) {
        std::vector<uint32_t> blocks(size_t(kBlock) * kBlock * kCounterBits);
        for (int bit = 0; bit < kCounterBits; ++bit) {
            const uint32_t colour = (counter >> bit) & 1 ? 0xFFFFFF : 0x000000;
            for (int y = 0; y < kBlock; ++y)
                for (int x = 0; x < kBlock; ++x) blocks[size_t(y) * kBlock * kCounterBits + bit * kBlock + x] = colour;
        }
        Put(0, 0, kBlock * kCounterBits, kBlock, blocks.data(), kBlock * kCounterBits);
    }
    void Run() {
        auto next = Clock::now();
        for (unsigned counter = 1; running_; ++counter) {
            if (scene_ == Scene::Photo) {
                // Every pixel moves: the photo scrolls.
                const int offset = int(counter * 7 % kHeight);
                Put(0, kBlock, kWidth, kHeight - kBlock, &photo_[size_t(offset + kBlock) * kWidth], kWidth);
            } else {
                // A video-sized picture wanders over the desktop.
                const int x = 200 + int(counter * 5 % 800), y = 150 + int(counter * 3 % 400);
                Put(x, y, 640, 360, &photo_[size_t(counter % 500) * kWidth], kWidth);
            }
            DrawCounter(counter);
            xcb_get_input_focus_reply_t* reply =
                xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
            std::free(reply);
            times_[counter & 0xFFFF].store(Clock::now().time_since_epoch().count());
            next += std::chrono::microseconds(1000000 / kAnimationHz);
            std::this_thread::sleep_until(next);
        }
    }

    Scene scene_;
    std::unique_ptr<capture_bench::DesktopScene> desktop_;
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    xcb_gcontext_t gc_;
    std::vector<uint32_t> photo_;
    std::unique_ptr<std::atomic<int64_t>[]> times_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The counter read back from a frame's top row of blocks; -1 when unreadable.
class CounterReader {
public:
    CounterReader() : handle_(tjInitDecompress()) {}
    ~CounterReader() { tjDestroy(handle_); }
    long Read(const std::string& jpeg) {
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(handle_, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &width,
                                &height, &subsampling, &colourspace) != 0)
            return -1;
        // An eighth of each side is enough for blocks of 40 pixels, and
        // keeps the reader from lagging behind the frames it times.
        const int scaledWidth = (width + 7) / 8, scaledHeight = (height + 7) / 8;
        grey_.resize(size_t(scaledWidth) * scaledHeight);
        if (tjDecompress2(handle_, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), grey_.data(),
                          scaledWidth, scaledWidth, scaledHeight, TJPF_GRAY, 0) != 0)
            return -1;
        constexpr int kScaledBlock = kBlock / 8;
        long value = 0;
        for (int bit = 0; bit < kCounterBits; ++bit)
            if (grey_[size_t(kScaledBlock / 2) * scaledWidth + bit * kScaledBlock + kScaledBlock / 2] > 128)
                value |= 1L << bit;
        return value;
    }

private:
    tjhandle handle_;
    std::vector<unsigned char> grey_;
};

// Parts of a multipart body: "Content-Length" (any case) and a blank line
// before each JPEG; whatever lies between parts is skipped.
class Parts {
public:
    // Appends bytes; returns the JPEGs completed.
    std::vector<std::string> Feed(const char* data, size_t size) {
        pending_.append(data, size);
        std::vector<std::string> done;
        for (;;) {
            if (length_ < 0) {
                const size_t end = pending_.find("\r\n\r\n");
                if (end == std::string::npos) break;
                std::string header = pending_.substr(0, end);
                std::transform(header.begin(), header.end(), header.begin(), ::tolower);
                const size_t field = header.find("content-length:");
                pending_.erase(0, end + 4);
                if (field == std::string::npos) continue; // the answer's head, or padding
                length_ = std::atol(header.c_str() + field + 15);
            }
            if (pending_.size() < size_t(length_)) break;
            done.push_back(pending_.substr(0, size_t(length_)));
            pending_.erase(0, size_t(length_));
            length_ = -1;
        }
        return done;
    }

private:
    std::string pending_;
    long length_ = -1;
};

struct Result {
    double seconds = 0, cpuSeconds = 0;
    size_t frames = 0, bytes = 0, unreadable = 0;
    std::vector<double> latencyMs;
    std::string lastFrame;
};

// Reads frames from fd for the time given, timing each against the animation.
Result Measure(int fd, pid_t server, const Animation& animation, Clock::duration duration, Parts& parts) {
    CounterReader counters;
    Result result;
    const double cpuBefore = CpuSeconds(server);
    const auto start = Clock::now(), end = start + duration;
    std::vector<char> buffer(1 << 20);
    while (Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(std::max<double>(1, Ms(end - Clock::now())))) <= 0) continue;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) throw std::runtime_error("the stream ended");
        const auto arrived = Clock::now();
        result.bytes += size_t(got);
        for (const std::string& jpeg : parts.Feed(buffer.data(), size_t(got))) {
            ++result.frames;
            result.lastFrame = jpeg;
            const long counter = counters.Read(jpeg);
            if (counter <= 0) {
                ++result.unreadable;
                continue;
            }
            const auto drawn = animation.DrawnAt(unsigned(counter));
            if (drawn.time_since_epoch().count() != 0) result.latencyMs.push_back(Ms(arrived - drawn));
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpuSeconds = CpuSeconds(server) - cpuBefore;
    return result;
}

void Print(const char* name, const Result& r) {
    const double frames = double(std::max<size_t>(r.frames, 1));
    std::printf("%-28s %7.1f %8.1f %9.2f %10.0f %8.1f %8.1f %8.1f %6zu\n", name, double(r.frames) / r.seconds,
                100 * r.cpuSeconds / r.seconds, 1000 * r.cpuSeconds / frames, double(r.bytes) / frames,
                Percentile(r.latencyMs, 0.5), Percentile(r.latencyMs, 0.95), Percentile(r.latencyMs, 1.0),
                r.unreadable);
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) throw std::runtime_error("can't start " + args[0]);
    return pid;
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

// The sum of the luminance quantisation table of a JPEG (the first DQT).
int LumaQuantSum(const std::string& jpeg) {
    for (size_t at = 2; at + 4 < jpeg.size();) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        if (marker == 0xDB) {
            int sum = 0;
            const bool wide = (uint8_t(jpeg[at + 4]) >> 4) != 0;
            for (int i = 0; i < 64; ++i)
                sum += wide ? (uint8_t(jpeg[at + 5 + 2 * i]) << 8 | uint8_t(jpeg[at + 6 + 2 * i]))
                            : uint8_t(jpeg[at + 5 + i]);
            return sum;
        }
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return -1;
}

std::vector<std::string> FfmpegArgs(const std::string& display, int qscale, const char* frames = nullptr) {
    std::vector<std::string> args = {
        "ffmpeg",     "-nostdin", "-loglevel",   "error",     "-f",   "x11grab",
        "-framerate", "30",       "-video_size", "1920x1080", "-i",   display,
        "-pix_fmt",   "yuvj420p", "-c:v",        "mjpeg",     "-q:v", std::to_string(qscale)};
    if (frames) args.insert(args.end(), {"-frames:v", frames});
    args.insert(args.end(), {"-f", "mpjpeg", "pipe:1"});
    return args;
}

// One frame from ffmpeg at that qscale.
std::string FfmpegFrame(const std::string& display, int qscale) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = Spawn(FfmpegArgs(display, qscale, "1"), pipeFds[1]);
    ::close(pipeFds[1]);
    Parts parts;
    std::string jpeg;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        for (std::string& part : parts.Feed(buffer, size_t(got))) jpeg = std::move(part);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return jpeg;
}

// The screen as 8-bit R, G, B.
std::vector<uint8_t> ScreenRgb() {
    glasspane::image::Workspace workspace;
    glasspane::image::Picture picture;
    picture.TransformIn(&workspace);
    if (!glasspane::image::CaptureScreen(picture, workspace)) throw std::runtime_error("no capture");
    const QImage& image = picture.Image();
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(image.width()) * image.height() * 3);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            rgb.insert(rgb.end(), {uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])), uint8_t(qBlue(row[x]))});
    }
    return rgb;
}

// Peak signal-to-noise ratio of a JPEG against the screen's own pixels.
double Psnr(const std::string& jpeg, const std::vector<uint8_t>& truth) {
    tjhandle handle = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    const bool decoded = tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                       rgb.data(), kWidth, kWidth * 3, kHeight, TJPF_RGB, 0) == 0;
    tjDestroy(handle);
    if (!decoded || truth.size() != rgb.size()) return NAN;
    double squares = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        squares += double(int(rgb[i]) - int(truth[i])) * (int(rgb[i]) - int(truth[i]));
    return 10 * std::log10(255.0 * 255.0 / (squares / double(rgb.size())));
}

// A frame of the screen as the stream encodes it.
std::string OurFrame(int quality) {
    glasspane::image::Workspace workspace;
    glasspane::image::Picture picture;
    picture.TransformIn(&workspace);
    if (!glasspane::image::CaptureScreen(picture, workspace)) throw std::runtime_error("no capture");
    workspace.output.clear();
    glasspane::image::WriteJpeg(picture.Image(), quality, workspace.output);
    return std::string(reinterpret_cast<const char*>(workspace.output.data()), workspace.output.size());
}

void InProcess(int quality) {
    glasspane::image::Workspace workspace;
    std::vector<double> capture, turbo, qt;
    size_t turboBytes = 0, qtBytes = 0;
    for (int i = 0; i < 20; ++i) {
        glasspane::image::Picture picture;
        picture.TransformIn(&workspace);
        auto t0 = Clock::now();
        if (!glasspane::image::CaptureScreen(picture, workspace)) throw std::runtime_error("no capture");
        auto t1 = Clock::now();
        workspace.output.clear();
        glasspane::image::WriteJpeg(picture.Image(), quality, workspace.output);
        auto t2 = Clock::now();
        turboBytes = workspace.output.size();
        workspace.output.clear();
        glasspane::image::WriteWithQt(picture.Image(), "jpeg", workspace.output);
        auto t3 = Clock::now();
        qtBytes = workspace.output.size();
        capture.push_back(Ms(t1 - t0));
        turbo.push_back(Ms(t2 - t1));
        qt.push_back(Ms(t3 - t2));
    }
    std::printf(
        "in-process, median of 20 on this screen: capture %.1f ms; JPEG encode TurboJPEG q%d %.1f ms (%zu "
        "bytes), Qt's writer (q75) %.1f ms (%zu bytes)\n",
        Percentile(capture, 0.5), quality, Percentile(turbo, 0.5), turboBytes, Percentile(qt, 0.5), qtBytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream_bench BIN_DIR [seconds] [quality]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path bin = argv[1];
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    const int quality = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 100) : 75;
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const fs::path scratch = fs::temp_directory_path() / ("gp-stream-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "tmp");
    ::setenv("GLASSPANE_REGISTRY", (scratch / "registry").c_str(), 1);
    ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
    ::setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    const uint16_t port = FreePort();
    const std::string key = "HKLM\\Software\\Tallowmark\\Ombra@Utilities\\Glasspane.2";
    Spawn({(bin / "kzreg").string(), "add", key + "\\Environment", "/v", "FOLDER_ROOT", "/t", "REG_SZ", "/d",
           scratch.string(), "/f"});
    std::this_thread::sleep_for(300ms);
    Spawn({(bin / "kzreg").string(), "add", key + "\\Settings\\kzremotesvc", "/v", "http port", "/t", "REG_DWORD", "/d",
           std::to_string(port), "/f"});
    std::this_thread::sleep_for(300ms);

    std::printf("%d s a run at 1920 x 1080, JPEG quality %d, screen changed %d times a second, on %s\n", seconds,
                quality, kAnimationHz, display.c_str());
    const pid_t service = Spawn({(bin / "kzsvc").string(), "/d", "/sname", "kzremotesvc"});
    int status = 0;
    for (Animation::Scene scene : {Animation::Scene::Desktop, Animation::Scene::Photo}) {
        const char* sceneName = scene == Animation::Scene::Desktop ? "desktop, moving video" : "photo, all moving";
        Animation animation(scene);
        animation.Start();
        std::this_thread::sleep_for(1s);
        std::printf("\nscene: %s\n%-28s %7s %8s %9s %10s %8s %8s %8s %6s\n", sceneName, "server", "frames/s", "% core",
                    "CPU ms/f", "bytes/f", "lat p50", "lat p95", "lat max", "unread");

        // ffmpeg at the qscale whose luminance table is closest to ours.
        const int ourSum = LumaQuantSum(OurFrame(quality));
        int bestQ = 2, bestDistance = 1 << 30, peerSum = -1;
        for (int q = 1; q <= 12; ++q) {
            const int sum = LumaQuantSum(FfmpegFrame(display, q));
            if (sum >= 0 && std::abs(sum - ourSum) < bestDistance) {
                bestDistance = std::abs(sum - ourSum);
                bestQ = q;
                peerSum = sum;
            }
        }

        const int stream = Connect(port, "/stream;fps30;quality" + std::to_string(quality) + ";");
        Parts ours;
        Measure(stream, service, animation, 2s, ours); // warm-up
        const Result moving = Measure(stream, service, animation, std::chrono::seconds(seconds), ours);
        Print("kzremotesvc /stream", moving);
        // A still screen: nothing but keep-alives.
        animation.Stop();
        Measure(stream, service, animation, 1500ms, ours);
        const Result still = Measure(stream, service, animation, std::chrono::seconds(seconds), ours);
        ::close(stream);

        animation.Start();
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return 1;
        const pid_t peer = Spawn(FfmpegArgs(display, bestQ), pipeFds[1]);
        ::close(pipeFds[1]);
        Parts theirs;
        Measure(pipeFds[0], peer, animation, 2s, theirs);
        const Result peerMoving = Measure(pipeFds[0], peer, animation, std::chrono::seconds(seconds), theirs);
        char peerName[64];
        std::snprintf(peerName, sizeof peerName, "ffmpeg x11grab mjpeg q:v %d", bestQ);
        Print(peerName, peerMoving);
        animation.Stop();
        Measure(pipeFds[0], peer, animation, 1500ms, theirs);
        const Result peerStill = Measure(pipeFds[0], peer, animation, std::chrono::seconds(seconds), theirs);
        // The same still screen encoded by both, against its own pixels.
        const std::vector<uint8_t> truth = ScreenRgb();
        const std::string ourStill = OurFrame(quality), peerFrame = FfmpegFrame(display, bestQ);
        std::printf(
            "the still screen against its pixels: ours %zu bytes, PSNR %.2f dB; ffmpeg's %zu bytes, PSNR "
            "%.2f dB\n",
            ourStill.size(), Psnr(ourStill, truth), peerFrame.size(), Psnr(peerFrame, truth));
        std::printf("luminance quantisation sums: ours %d, ffmpeg's %d\n", ourSum, peerSum);
        std::printf(
            "still screen: ours %zu frames, %zu bytes, %.2f %% of a core; ffmpeg %zu frames, %.1f %% of a "
            "core\n",
            still.frames, still.bytes, 100 * still.cpuSeconds / still.seconds, peerStill.frames,
            100 * peerStill.cpuSeconds / peerStill.seconds);
        // ffmpeg writes on after the signal: nobody may be left to not read it.
        ::close(pipeFds[0]);
        End(peer);
        if (moving.frames == 0) status = 1;
    }
    End(service);
    std::printf("\n");
    {
        capture_bench::DesktopScene desktop;
        InProcess(quality);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
