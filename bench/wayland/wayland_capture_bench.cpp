// Capture in a Wayland session (see run.sh): the capture library in process
// (into memory and into a BMP file in /dev/shm), and whole capture processes
// against grim writing the same screen uncompressed (PPM) and as it does by
// default (PNG). Prints medians and minimums.
//   wayland_capture_bench capture-program [rounds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/capture/desktop_scene.h"
#include "bench/capture/timing.h"
#include "kzlib/kzlib.h"

namespace capture_bench {
namespace {

// Capture callback: it sizes the caller's vector to the requested byte count and hands back its
// buffer. The same vector is reused across rounds, so same-size captures after the first don't
// reallocate.
void* intoVector(void* context, size_t bytes) {
    auto& into = *static_cast<std::vector<uint8_t>*>(context);
    into.resize(bytes);
    return into.data();
}

void print(const char* what, const std::vector<double>& times) {
    std::printf("%-58s %8.2f ms (min %.2f)\n", what, median(times), minimum(times));
}

int run(const std::string& captureProgram, int rounds) {
    // A desktop-like picture where an X server can show one; the session's
    // own windows otherwise.
    std::unique_ptr<DesktopScene> scene;
    // A scene that can't be built (no X server to show it) is ignored, and the session's own
    // windows are captured.
    try {
        scene = std::make_unique<DesktopScene>();
    } catch (const std::exception&) {}
    if (!kzSetCaptureSource("screencopy")) throw std::runtime_error("no screencopy source");
    // The pid in the stem keeps parallel runs from sharing files; /dev/shm keeps file writes in
    // memory.
    const std::string stem = "/dev/shm/kzlib-wayland-bench-" + std::to_string(getpid());
    const std::string bmp = stem + ".bmp", childBmp = stem + "-child.bmp", ppm = stem + ".ppm", png = stem + ".png";

    std::vector<uint8_t> memory;
    std::vector<double> memoryTimes, fileTimes;
    // Three untimed warm-up captures; their results are not checked.
    for (int i = 0; i < 3; ++i) SaveScreenToMemory(nullptr, intoVector, &memory);
    // Memory and file captures alternate within each round, so slow drift affects both series
    // alike.
    for (int i = 0; i < rounds; ++i) {
        memoryTimes.push_back(millisecondsOf([&] {
            if (!SaveScreenToMemory(nullptr, intoVector, &memory))
                throw std::runtime_error(std::string("capture failed: ") + kzCaptureFailure());
        }));
        fileTimes.push_back(millisecondsOf([&] {
            if (!SaveDIBFromHWNDToFileA(0, bmp.c_str()))
                throw std::runtime_error(std::string("capture failed: ") + kzCaptureFailure());
        }));
    }
    std::vector<double> childTimes, ppmTimes, pngTimes;
    // Each round runs the capture program, then grim PPM, then grim PNG, so the three
    // whole-process timings are interleaved in the same way.
    for (int i = 0; i < rounds; ++i) {
        childTimes.push_back(millisecondsOf([&] { runProcess({captureProgram, childBmp}, "/dev/null"); }));
        ppmTimes.push_back(millisecondsOf([&] { runProcess({"grim", "-t", "ppm", ppm}, "/dev/null"); }));
        pngTimes.push_back(millisecondsOf([&] { runProcess({"grim", png}, "/dev/null"); }));
    }
    std::printf("outputs: %s; %d rounds each, medians\n", std::getenv("GLASSPANE_SWAY_OUTPUTS"), rounds);
    // The sizes are those of the files the last round left behind.
    std::printf("file sizes: ours %lld, grim PPM %lld, grim PNG %lld bytes\n",
                static_cast<long long>(fileSize(childBmp)), static_cast<long long>(fileSize(ppm)),
                static_cast<long long>(fileSize(png)));
    print("in-process   SaveScreenToMemory(NULL), screencopy", memoryTimes);
    print("             SaveDIBFromHWNDToFileA(0, /dev/shm/...)", fileTimes);
    print("whole process capture program to /dev/shm (BMP)", childTimes);
    print("             grim -t ppm /dev/shm/...", ppmTimes);
    print("             grim /dev/shm/... (PNG, its default)", pngTimes);
    // A ratio below 1 means the capture program finished faster than grim: for example, medians of
    // 40 ms against 50 ms give 0.800.
    std::printf("             ratio %.3f x grim PPM, %.3f x grim PNG\n", median(childTimes) / median(ppmTimes),
                median(childTimes) / median(pngTimes));
    // All four files are removed; the in-process BMP is listed with the others, though only the
    // child's size is reported.
    for (const std::string& file : {bmp, childBmp, ppm, png}) unlink(file.c_str());
    return 0;
}

} // namespace
} // namespace capture_bench

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s capture-program [rounds]\n", argv[0]);
        return 2;
    }
    try {
        // A rounds argument below 10 is raised to 10 (for example "5" runs 10 rounds); without
        // one, 30 rounds run.
        return capture_bench::run(argv[1], argc > 2 ? std::max(10, std::atoi(argv[2])) : 30);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
