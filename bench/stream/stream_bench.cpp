// The live stream against ffmpeg's x11grab + MJPEG on the same moving
// screen, in one run: frames a second, CPU of the whole serving process, CPU
// and bytes per frame, and the time from a change on screen to its frame
// arriving (a counter drawn on screen and read back from each frame).
// "The same quality" is the same PSNR: ffmpeg's q:v is the one whose still
// frame comes nearest our PSNR, and its bytes at exactly our PSNR are
// interpolated between the q:v on either side. Encoding alone is measured
// too: our writer in this process, ffmpeg's encoder on raw frames.
//   stream_bench BIN_DIR [seconds] [quality] [rounds]   (run.sh gives it a 1920 x 1080 Xvfb)
#include "bench/capture/desktop_scene.h"
#include "bench/stream/jpeg_compare.h"
#include "bench/stream/stream_process.h"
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
#include <sys/resource.h>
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
#include <ctime>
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
using namespace stream_bench;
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
        // Drawn over the desktop scene's windows, not under them.
        const uint32_t throughWindows = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
        xcb_create_gc(connection_, gc_, screen_->root, XCB_GC_SUBWINDOW_MODE, &throughWindows);
        // A photo-like picture twice the screen's height.
        photo_ = capture_bench::PhotoLike(kWidth, 2 * kHeight);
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

std::vector<std::string> FfmpegArgs(const std::string& display, int qscale, const char* frames = nullptr) {
    std::vector<std::string> args = {"ffmpeg",      "-nostdin",    "-loglevel", "error",      "-f",
                                     "x11grab",     "-draw_mouse", "0",         "-framerate", "30",
                                     "-video_size", "1920x1080",   "-i",        display,      "-pix_fmt",
                                     "yuvj420p",    "-c:v",        "mjpeg",     "-q:v",       std::to_string(qscale)};
    // q:v 1, its finest, is refused without this.
    args.insert(args.end(), {"-qmin", "1"});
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
    return stream_bench::RgbOf(picture.Image());
}

double Psnr(const std::string& jpeg, const std::vector<uint8_t>& truth) {
    return stream_bench::JpegPsnr(jpeg, truth, kWidth, kHeight);
}

// The machine's load when a figure was taken.
std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// CPU milliseconds the calling thread has used.
double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The screen's picture as the service captures it.
struct Screen {
    glasspane::image::Workspace workspace;
    glasspane::image::Picture picture;
    Screen() {
        picture.TransformIn(&workspace);
        if (!glasspane::image::CaptureScreen(picture, workspace)) throw std::runtime_error("no capture");
    }
};

std::string OurJpeg(const QImage& image, int quality) {
    glasspane::image::ByteBuffer out;
    glasspane::image::WriteJpeg(image, quality, out);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// What TurboJPEG's one-call interface makes of it (the writer used before:
// fixed Huffman tables).
std::string TurboJpeg(tjhandle handle, const QImage& image, int quality) {
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX, &jpeg,
                &size, TJSAMP_420, quality, 0);
    std::string result(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return result;
}

struct CpuMs {
    double median, mean;
};

template <typename Work>
CpuMs CpuMsOf(int runs, Work work) {
    std::vector<double> times;
    double sum = 0;
    for (int i = 0; i < runs; ++i) {
        const double before = ThreadCpuMs();
        work();
        times.push_back(ThreadCpuMs() - before);
        sum += times.back();
    }
    return {Percentile(times, 0.5), sum / runs};
}

// CPU of an ffmpeg encoding `frames` copies of the raw frame in `raw` to
// MJPEG (read from the page cache, converted to 4:2:0, encoded, dropped).
double FfmpegEncodeCpuSeconds(const fs::path& raw, int qscale, int frames) {
    const pid_t pid = Spawn(stream_bench::FfmpegMjpegFromRaw(raw.string(), qscale, frames, "-"));
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Calibration {
    int peerQ = 0; // ffmpeg's q:v whose PSNR is closest to ours at the stream's quality
    // The q:v either side of our PSNR, and where ours lies between them
    // (0 at the better one); both peerQ when ours is beyond ffmpeg's range.
    int betterQ = 0, worseQ = 0;
    double between = 0;
};

struct QualityPoint {
    int q;
    double psnr, bytes;
};

// ffmpeg's bytes at that PSNR, log bytes taken as linear in dB between the
// two q:v on either side; NAN outside its range.
double Between(double better, double worse, double t) {
    return std::exp(std::log(better) + t * (std::log(worse) - std::log(better)));
}

double PeerBytesAt(const std::vector<QualityPoint>& peer, double psnr, std::string& bracket, Calibration* c) {
    for (size_t i = 0; i + 1 < peer.size(); ++i) {
        const QualityPoint &better = peer[i], &worse = peer[i + 1];
        if (better.psnr >= psnr && worse.psnr <= psnr) {
            const double t = better.psnr == worse.psnr ? 0 : (better.psnr - psnr) / (better.psnr - worse.psnr);
            bracket = "q:v " + std::to_string(better.q) + "-" + std::to_string(worse.q);
            if (c) *c = {c->peerQ, better.q, worse.q, t};
            return Between(better.bytes, worse.bytes, t);
        }
    }
    bracket = "beyond q:v " + std::to_string(peer.front().q) + "-" + std::to_string(peer.back().q);
    return NAN;
}

// On a still screen: ffmpeg's PSNR and bytes at each q:v (1 to 31), ours
// at the stream's quality and 30, 50, 75 and 90, and for each of ours
// ffmpeg's bytes at exactly our PSNR.
Calibration Calibrate(const std::string& display, int quality) {
    Screen screen;
    const std::vector<uint8_t> truth = ScreenRgb();
    std::printf("equal picture quality, on the still screen against its own pixels (PSNR over R, G, B):\n  ffmpeg");
    std::vector<QualityPoint> peer;
    for (int q = 1; q <= 31; ++q) {
        const std::string jpeg = FfmpegFrame(display, q);
        const QualityPoint point{q, Psnr(jpeg, truth), double(jpeg.size())};
        if (std::isnan(point.psnr)) continue;
        peer.push_back(point);
        std::printf(" q:v %d %.2f dB %.0f B;", q, point.psnr, point.bytes);
    }
    std::printf("\n");
    if (peer.empty()) throw std::runtime_error("ffmpeg made no frame");
    Calibration c;
    std::vector<int> qualities = {quality};
    for (int other : {30, 50, 75, 90})
        if (other != quality) qualities.push_back(other);
    for (int ourQuality : qualities) {
        const std::string ours = OurJpeg(screen.picture.Image(), ourQuality);
        const double psnr = Psnr(ours, truth);
        std::string bracket;
        const double peerBytes = PeerBytesAt(peer, psnr, bracket, ourQuality == quality ? &c : nullptr);
        std::printf("  ours quality %d: %.2f dB, %zu B; ffmpeg at that PSNR (%s): %.0f B; ours/ffmpeg %.3f\n",
                    ourQuality, psnr, ours.size(), bracket.c_str(), peerBytes, double(ours.size()) / peerBytes);
        if (ourQuality == quality) {
            double bestDistance = INFINITY;
            for (const QualityPoint& point : peer)
                if (std::abs(point.psnr - psnr) < bestDistance) {
                    bestDistance = std::abs(point.psnr - psnr);
                    c.peerQ = point.q;
                }
            if (c.betterQ == 0) c.betterQ = c.worseQ = c.peerQ;
        }
    }
    return c;
}

// Encoding alone, this screen in memory: our writer (32 pictures, so two
// with new Huffman tables: mean and median), TurboJPEG's one call and Qt's
// writer in this thread (CPU time), ffmpeg's MJPEG encoder on the same
// pixels as raw frames (whole process, its start taken off: 41 frames less
// 1, over 40).
void EncodeOnly(int quality, int peerQ, const fs::path& scratch) {
    Screen screen;
    const QImage& image = screen.picture.Image();
    glasspane::image::ByteBuffer out;
    size_t ourBytes = 0, turboBytes = 0, qtBytes = 0;
    const CpuMs ours = CpuMsOf(32, [&] {
        out.clear();
        glasspane::image::WriteJpeg(image, quality, out);
        ourBytes = out.size();
    });
    tjhandle handle = tjInitCompress();
    const CpuMs turbo = CpuMsOf(20, [&] { turboBytes = TurboJpeg(handle, image, quality).size(); });
    tjDestroy(handle);
    const CpuMs qt = CpuMsOf(5, [&] {
        out.clear();
        glasspane::image::WriteWithQt(image, "jpeg", out);
        qtBytes = out.size();
    });
    const fs::path raw = scratch / "frame.bgr0";
    {
        std::ofstream file(raw, std::ios::binary);
        for (int y = 0; y < image.height(); ++y)
            file.write(reinterpret_cast<const char*>(image.constScanLine(y)), std::streamsize(image.width()) * 4);
    }
    std::vector<double> peer;
    for (int i = 0; i < 3; ++i)
        peer.push_back(1000 * (FfmpegEncodeCpuSeconds(raw, peerQ, 41) - FfmpegEncodeCpuSeconds(raw, peerQ, 1)) / 40);
    fs::remove(raw);
    std::printf(
        "encoding alone, CPU a frame (load %s): ours %.1f ms mean, %.1f median (%zu B); TurboJPEG's one call "
        "%.1f ms (%zu B); Qt's writer %.1f ms (%zu B); ffmpeg mjpeg q:v %d from raw frames %.1f ms (median of "
        "3)\n",
        Load().c_str(), ours.mean, ours.median, ourBytes, turbo.median, turboBytes, qt.median, qtBytes, peerQ,
        Percentile(peer, 0.5));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: stream_bench BIN_DIR [seconds] [quality] [rounds]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path bin = argv[1];
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    const int quality = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 100) : 75;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const Installation installation = MakeInstallation(bin, "gp-stream-bench");
    const fs::path& scratch = installation.scratch;
    const uint16_t port = installation.port;

    std::printf("%d rounds of %d s at 1920 x 1080, JPEG quality %d, screen changed %d times a second, on %s; load %s\n",
                rounds, seconds, quality, kAnimationHz, display.c_str(), Load().c_str());
    const pid_t service = Spawn({(bin / "kzsvc").string(), "/d", "/sname", "kzremotesvc"});
    int status = 0;
    for (Animation::Scene scene : {Animation::Scene::Desktop, Animation::Scene::Photo}) {
        const char* sceneName = scene == Animation::Scene::Desktop ? "desktop, moving video" : "photo, all moving";
        Animation animation(scene);
        animation.Start();
        std::this_thread::sleep_for(1s);
        animation.Stop();
        std::printf("\n=== scene: %s (load %s)\n", sceneName, Load().c_str());
        const Calibration equal = Calibrate(display, quality);
        EncodeOnly(quality, equal.peerQ, scratch);

        // Alternating rounds, so that whatever else the machine does hits
        // both; ffmpeg at the q:v either side of our PSNR.
        std::printf("%-28s %7s %8s %9s %10s %8s %8s %8s %6s\n", "moving screen", "frames/s", "% core", "CPU ms/f",
                    "bytes/f", "lat p50", "lat p95", "lat max", "unread");
        std::vector<int> peerQs = {equal.betterQ};
        if (equal.worseQ != equal.betterQ) peerQs.push_back(equal.worseQ);
        std::vector<double> ourCpu, ourBytes;
        std::vector<std::vector<double>> peerCpu(peerQs.size()), peerBytes(peerQs.size());
        Result still, peerStill;
        for (int round = 0; round < rounds; ++round) {
            const bool last = round + 1 == rounds;
            animation.Start();
            const int stream = Connect(port, "/stream;fps30;quality" + std::to_string(quality) + ";");
            Parts ours;
            Measure(stream, service, animation, 2s, ours); // warm-up
            const Result moving = Measure(stream, service, animation, std::chrono::seconds(seconds), ours);
            Print("kzremotesvc /stream", moving);
            if (moving.frames == 0) status = 1;
            ourCpu.push_back(1000 * moving.cpuSeconds / double(std::max<size_t>(moving.frames, 1)));
            ourBytes.push_back(double(moving.bytes) / double(std::max<size_t>(moving.frames, 1)));
            animation.Stop();
            if (last) {
                // A still screen: nothing but keep-alives.
                Measure(stream, service, animation, 1500ms, ours);
                still = Measure(stream, service, animation, std::chrono::seconds(seconds), ours);
            }
            ::close(stream);

            for (size_t p = 0; p < peerQs.size(); ++p) {
                animation.Start();
                int pipeFds[2];
                if (::pipe(pipeFds) != 0) return 1;
                const pid_t peer = Spawn(FfmpegArgs(display, peerQs[p]), pipeFds[1]);
                ::close(pipeFds[1]);
                Parts theirs;
                Measure(pipeFds[0], peer, animation, 2s, theirs);
                const Result peerMoving = Measure(pipeFds[0], peer, animation, std::chrono::seconds(seconds), theirs);
                char peerName[64];
                std::snprintf(peerName, sizeof peerName, "ffmpeg x11grab mjpeg q:v %d", peerQs[p]);
                Print(peerName, peerMoving);
                peerCpu[p].push_back(1000 * peerMoving.cpuSeconds / double(std::max<size_t>(peerMoving.frames, 1)));
                peerBytes[p].push_back(double(peerMoving.bytes) / double(std::max<size_t>(peerMoving.frames, 1)));
                animation.Stop();
                if (last && p == 0) {
                    Measure(pipeFds[0], peer, animation, 1500ms, theirs);
                    peerStill = Measure(pipeFds[0], peer, animation, std::chrono::seconds(seconds), theirs);
                }
                // ffmpeg writes on after the signal: nobody may be left to not read it.
                ::close(pipeFds[0]);
                End(peer);
            }
        }
        const double peerAtOurPsnr =
            peerQs.size() == 2 ? Between(Percentile(peerBytes[0], 0.5), Percentile(peerBytes[1], 0.5), equal.between)
                               : Percentile(peerBytes[0], 0.5);
        std::printf("medians of %d (load %s): whole process CPU a frame ours %.2f ms, ffmpeg q:v %d %.2f ms", rounds,
                    Load().c_str(), Percentile(ourCpu, 0.5), peerQs[0], Percentile(peerCpu[0], 0.5));
        if (peerQs.size() == 2) std::printf(", q:v %d %.2f ms", peerQs[1], Percentile(peerCpu[1], 0.5));
        std::printf("; moving bytes a frame ours %.0f, ffmpeg at our PSNR %.0f (ours/ffmpeg %.3f)\n",
                    Percentile(ourBytes, 0.5), peerAtOurPsnr, Percentile(ourBytes, 0.5) / peerAtOurPsnr);
        std::printf(
            "still screen: ours %zu frames, %zu bytes, %.2f %% of a core; ffmpeg %zu frames, %.1f %% of a "
            "core\n",
            still.frames, still.bytes, 100 * still.cpuSeconds / still.seconds, peerStill.frames,
            100 * peerStill.cpuSeconds / peerStill.seconds);
    }
    End(service);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
