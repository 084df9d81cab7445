// Our JPEG writer against ffmpeg's MJPEG encoder on still 1920 x 1080
// pictures, across qualities: at each of our qualities the PSNR we reach,
// our bytes, ffmpeg's bytes at exactly that PSNR (log bytes interpolated
// between the q:v either side) and the CPU a frame of both (ours in this
// thread over a stream-like run of 16 frames, ffmpeg's as a whole process
// from raw frames, its start taken off).
// Scenes: a desktop drawn on the display (windows, text, a video-sized
// photo), a grainy photo and a real wallpaper (sway's, when installed),
// which the writer's settings were chosen on, and a document page (text,
// a chart, a gradient banner) and photographs (files given in
// JPEG_BENCH_PHOTOS, separated by colons, scaled to fill the screen) that
// they were not.
//   jpeg_quality_bench [--no-cpu] [quality...]   (run-quality.sh gives it an Xvfb)
#include "bench/capture/desktop_scene.h"
#include "bench/stream/jpeg_compare.h"
#include "image/jpeg_writer.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "image/workspace.h"

#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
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
#include <vector>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;
const char* const kWallpaper = "/usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1920x1080.png";

struct Point {
    int q;
    double psnr, bytes;
};

// Runs a command to its end; its CPU seconds (user + system).
double Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("can't start " + args[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// A page of a document as a browser or an office program shows it:
// antialiased text of several sizes on white, a banner, a bar chart.
QImage DocumentPage() {
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 248));
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient banner(0, 0, kWidth, 140);
    banner.setColorAt(0, QColor(20, 60, 140));
    banner.setColorAt(1, QColor(90, 170, 220));
    painter.fillRect(0, 0, kWidth, 140, banner);
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(80, 95, "Quarterly report: capture service usage");
    const char* words[] = {"the",    "screen", "capture", "was",    "taken",  "at",       "noon",   "and",
                           "stored", "with",   "its",     "window", "title",  "archive",  "server", "release",
                           "pixel",  "colour", "budget",  "notes",  "kernel", "meeting,", "draft.", "invoice"};
    uint32_t seed = 7;
    for (int column = 0; column < 2; ++column) {
        int y = 200;
        for (int paragraph = 0; paragraph < 5; ++paragraph) {
            font.setPixelSize(paragraph == 0 ? 22 : 15);
            font.setBold(paragraph == 0);
            painter.setFont(font);
            painter.setPen(paragraph == 0 ? QColor(30, 30, 30) : QColor(60, 60, 70));
            for (int line = 0; line < (paragraph == 0 ? 1 : 7); ++line) {
                std::string text;
                while (text.size() < 70) {
                    seed = seed * 1103515245u + 12345u;
                    text += std::string(words[(seed >> 16) % std::size(words)]) + " ";
                }
                painter.drawText(80 + column * 520, y, QString::fromStdString(text));
                y += paragraph == 0 ? 34 : 22;
            }
            y += 14;
        }
    }
    const QColor bars[] = {QColor(220, 80, 60), QColor(60, 160, 90), QColor(240, 180, 40), QColor(90, 110, 200)};
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(1160, 220, 680, 600);
    for (int i = 0; i < 12; ++i) {
        const int height = 60 + (i * 137) % 480;
        painter.fillRect(1190 + i * 54, 800 - height, 40, height, bars[i % 4]);
    }
    painter.setPen(QPen(QColor(30, 30, 30), 3));
    for (int i = 0; i + 1 < 12; ++i)
        painter.drawLine(1210 + i * 54, 760 - (i * 53) % 300, 1264 + i * 54, 760 - ((i + 1) * 53) % 300);
    return page;
}

void Measure(const char* scene, const QImage& image, const std::vector<int>& qualities, bool cpu,
             const fs::path& scratch) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const std::vector<uint8_t> truth = stream_bench::RgbOf(pixels);
    const fs::path raw = scratch / "frame.bgr0", jpeg = scratch / "frame.jpg";
    {
        std::ofstream file(raw, std::ios::binary);
        for (int y = 0; y < pixels.height(); ++y)
            file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), std::streamsize(kWidth) * 4);
    }
    std::vector<Point> peer;
    for (int q = 1; q <= 31; ++q) {
        Run(stream_bench::FfmpegMjpegFromRaw(raw.string(), q, 1, jpeg.string()));
        const std::string frame = ReadFile(jpeg);
        peer.push_back({q, stream_bench::JpegPsnr(frame, truth, kWidth, kHeight), double(frame.size())});
    }
    std::printf("\n=== %s (load %s)\nffmpeg:", scene, Load().c_str());
    for (const Point& point : peer) std::printf(" q:v %d %.2f dB %.0f B;", point.q, point.psnr, point.bytes);
    std::printf("\n%8s %8s %10s %12s %10s %7s %9s %9s\n", "quality", "PSNR", "our B", "ffmpeg B", "q:v", "ratio",
                "our ms/f", "ffm ms/f");
    for (int quality : qualities) {
        glasspane::image::ByteBuffer out;
        glasspane::image::WriteJpeg(pixels, quality, out);
        const std::string ours(reinterpret_cast<const char*>(out.data()), out.size());
        const double psnr = stream_bench::JpegPsnr(ours, truth, kWidth, kHeight);
        double peerBytes = NAN;
        const int nearest = std::min_element(peer.begin(), peer.end(), [&](const Point& a, const Point& b) {
                                return std::abs(a.psnr - psnr) < std::abs(b.psnr - psnr);
                            })->q;
        char bracket[32] = "beyond";
        for (size_t i = 0; i + 1 < peer.size(); ++i) {
            const Point &better = peer[i], &worse = peer[i + 1];
            if (better.psnr >= psnr && worse.psnr <= psnr && std::isnan(peerBytes)) {
                const double t = better.psnr == worse.psnr ? 0 : (better.psnr - psnr) / (better.psnr - worse.psnr);
                peerBytes = std::exp(std::log(better.bytes) + t * (std::log(worse.bytes) - std::log(better.bytes)));
                std::snprintf(bracket, sizeof bracket, "%d-%d", better.q, worse.q);
            }
        }
        double ourMs = NAN, peerMs = NAN;
        if (cpu) {
            // A stream's run: new Huffman tables for the first frame, kept for the others.
            const double before = ThreadCpuMs();
            for (int i = 0; i < 16; ++i) {
                out.clear();
                glasspane::image::WriteJpeg(pixels, quality, out);
            }
            ourMs = (ThreadCpuMs() - before) / 16;
            peerMs = 1000 *
                     (Run(stream_bench::FfmpegMjpegFromRaw(raw.string(), nearest, 31, "-")) -
                      Run(stream_bench::FfmpegMjpegFromRaw(raw.string(), nearest, 1, "-"))) /
                     30;
        }
        std::printf("%8d %8.2f %10zu %12.0f %10s %7.3f %9.1f %9.1f\n", quality, psnr, ours.size(), peerBytes, bracket,
                    double(ours.size()) / peerBytes, ourMs, peerMs);
    }
    fs::remove(raw);
    fs::remove(jpeg);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication application(argc, argv); // for the document's fonts
    bool cpu = true;
    std::vector<int> qualities;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-cpu") == 0)
            cpu = false;
        else
            qualities.push_back(std::clamp(std::atoi(argv[i]), 1, 100));
    }
    if (qualities.empty()) qualities = {30, 50, 75, 90};
    const fs::path scratch = fs::temp_directory_path() / ("gp-jpeg-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    try {
        {
            capture_bench::DesktopScene desktop;
            desktop.photo(400, 300, 640, 360);
            glasspane::image::Workspace workspace;
            glasspane::image::Picture picture;
            picture.TransformIn(&workspace);
            if (!glasspane::image::CaptureScreen(picture, workspace)) throw std::runtime_error("no capture");
            Measure("desktop with a video-sized photo", picture.Image(), qualities, cpu, scratch);
        }
        std::vector<uint32_t> photo = capture_bench::PhotoLike(kWidth, kHeight);
        const QImage grain(reinterpret_cast<const uchar*>(photo.data()), kWidth, kHeight, QImage::Format_RGB32);
        Measure("photo, grain on every pixel", grain, qualities, cpu, scratch);
        const QImage wallpaper(kWallpaper);
        if (wallpaper.width() == kWidth && wallpaper.height() == kHeight)
            Measure("wallpaper", wallpaper, qualities, cpu, scratch);
        else
            std::printf("\n######## no %s: the wallpaper scene is MISSING (install sway) ########\n", kWallpaper);
        Measure("document page (not tuned on)", DocumentPage(), qualities, cpu, scratch);
        for (const QString& file : qEnvironmentVariable("JPEG_BENCH_PHOTOS").split(':', Qt::SkipEmptyParts)) {
            const QImage photo =
                QImage(file).scaled(kWidth, kHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            if (photo.isNull()) throw std::runtime_error("cannot read the photograph " + file.toStdString());
            const std::string scene = "photograph " + QFileInfo(file).fileName().toStdString();
            Measure(scene.c_str(),
                    photo.copy((photo.width() - kWidth) / 2, (photo.height() - kHeight) / 2, kWidth, kHeight),
                    qualities, cpu, scratch);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jpeg_quality_bench: %s\n", e.what());
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
