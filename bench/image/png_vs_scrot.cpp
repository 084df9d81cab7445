// Our PNG of the screen against scrot's file of the same pixels, on two
// kinds of desktop: windows of text and flat colour over a soft wallpaper,
// and the same with a photo-like picture (grain on every pixel) in a
// window of 640 x 360, then of 960 x 540, then real photographs (files
// given in PNG_BENCH_PHOTOS, separated by colons) scaled into a 960 x 540
// window. Both files are decoded and their pixels compared; sizes, our
// encoding time in this process (CPU, median) and scrot's whole run.
//   png_vs_scrot [rounds] [folder to keep the PNGs in]   (run.sh gives it a 1920 x 1080 Xvfb)
#include "bench/capture/desktop_scene.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "image/workspace.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// scrot's whole run, wall clock, in ms; -1 when it fails.
double RunScrot(const fs::path& file) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("scrot", "scrot", "-o", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Pixels that differ between two pictures, alpha aside; -1 when the sizes differ.
long DifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) count += (p[col] & 0xFFFFFF) != (q[col] & 0xFFFFFF);
    }
    return count;
}

std::string FileName(std::string scene) {
    std::replace(scene.begin(), scene.end(), ' ', '-');
    return scene;
}

bool Measure(const char* scene, int rounds, const fs::path& keep) {
    glasspane::image::Workspace workspace;
    glasspane::image::Picture picture;
    picture.TransformIn(&workspace);
    if (!glasspane::image::CaptureScreen(picture, workspace)) {
        std::fprintf(stderr, "no capture\n");
        return false;
    }
    std::vector<double> ours;
    for (int i = 0; i < rounds; ++i) {
        const double before = ThreadCpuMs();
        picture.Encode(glasspane::image::kPng, workspace);
        ours.push_back(ThreadCpuMs() - before);
    }
    const fs::path ourFile = keep / (FileName(scene) + ".ours.png");
    const fs::path scrotFile = keep / (FileName(scene) + ".scrot.png");
    std::ofstream(ourFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(workspace.output.data()), std::streamsize(workspace.output.size()));
    std::vector<double> scrot;
    for (int i = 0; i < std::max(3, rounds / 3); ++i) {
        const double ms = RunScrot(scrotFile);
        if (ms < 0) {
            std::fprintf(stderr, "scrot failed\n");
            return false;
        }
        scrot.push_back(ms);
    }
    const QImage ourPixels(QString::fromStdString(ourFile.string())),
        scrotPixels(QString::fromStdString(scrotFile.string()));
    const long differ = DifferentPixels(ourPixels, scrotPixels);
    const auto ourSize = fs::file_size(ourFile), scrotSize = fs::file_size(scrotFile);
    std::printf("%-24s %10ju %10ju %8.3f %10.2f %10.1f   %s (load %s)\n", scene, uintmax_t(ourSize),
                uintmax_t(scrotSize), double(ourSize) / double(scrotSize), Median(ours), Median(scrot),
                differ == 0  ? "same pixels"
                : differ < 0 ? "SIZES DIFFER"
                             : ("DIFFERENT PIXELS: " + std::to_string(differ)).c_str(),
                Load().c_str());
    return differ == 0;
}

// A photograph as 0xRRGGBB pixels, scaled and cut to fill width x height.
std::vector<uint32_t> PhotoPixels(const QString& file, int width, int height) {
    const QImage photo = QImage(file)
                             .scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    if (photo.isNull()) return {};
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height));
    const int left = (photo.width() - width) / 2, top = (photo.height() - height) / 2;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(photo.constScanLine(top + y)) + left;
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = row[x] & 0xFFFFFF;
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    const fs::path keep = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "gp-png-vs-scrot";
    fs::create_directories(keep);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf(
        "1920 x 1080 screen; our PNG encoding: CPU ms, median of %d; scrot: whole run (capture, encode, "
        "write), wall ms\n%-24s %10s %10s %8s %10s %10s\n",
        rounds, "scene", "ours B", "scrot B", "ratio", "ours ms", "scrot ms");
    bool same = true;
    auto desktop = std::make_unique<capture_bench::DesktopScene>();
    same &= Measure("desktop", rounds, keep);
    // A video-sized photo, then a larger one over it.
    desktop->photo(420, 300, 640, 360);
    same &= Measure("desktop+photo 640x360", rounds, keep);
    desktop->photo(560, 240, 960, 540);
    same &= Measure("desktop+photo 960x540", rounds, keep);
    const QString photos = qEnvironmentVariable("PNG_BENCH_PHOTOS");
    for (const QString& file : photos.split(':', Qt::SkipEmptyParts)) {
        const std::vector<uint32_t> pixels = PhotoPixels(file, 960, 540);
        if (pixels.empty()) {
            std::fprintf(stderr, "cannot read the photograph %s\n", qPrintable(file));
            same = false;
            continue;
        }
        desktop->picture(560, 240, 960, 540, pixels);
        const std::string scene = "desktop+" + QFileInfo(file).completeBaseName().toStdString() + " 960x540";
        same &= Measure(scene.c_str(), rounds, keep);
    }
    desktop.reset();
    if (argc <= 2) fs::remove_all(keep);
    return same ? 0 : 1;
}
