#pragma once
// Tests in a headless sway session: a program registered with
// glasspane_wayland_test runs each case under scripts/with-sway, which starts
// the compositor (as an unprivileged user when the test runs as root), its
// XWayland, a native window and an X11 window, and exports where they are.
#include "platform/run_program.h"
#include "platform/testing/ci.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform::testing {

// Why the session is missing ("" when it runs).
inline std::string SwayUnavailableReason() {
    if (const char* why = std::getenv("GLASSPANE_WAYLAND_UNAVAILABLE")) return why;
    if (!std::getenv("GLASSPANE_SWAY_PID")) return "not started under scripts/with-sway";
    return {};
}

// The names of the session's outputs, in the order with-sway was given them.
inline std::vector<std::string> SwayOutputNames() {
    std::vector<std::string> names;
    std::istringstream in(std::getenv("GLASSPANE_SWAY_OUTPUTS") ? std::getenv("GLASSPANE_SWAY_OUTPUTS") : "");
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}

// A picture as rows of 8-bit R, G, B, top row first.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* Pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads a binary PPM (P6, maxval 255); an empty picture when it is not one.
inline RgbPicture ReadPpm(const std::filesystem::path& path) {
    RgbPicture picture;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> picture.width >> picture.height >> maxval;
    if (!in || magic != "P6" || maxval != 255 || picture.width <= 0 || picture.height <= 0) return {};
    in.get();
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    if (!in) return {};
    return picture;
}

// The reference picture: grim's capture of the whole desktop or of one output.
inline RgbPicture GrimPicture(const std::string& output = {}) {
    const auto path = std::filesystem::temp_directory_path() / ("gp-grim-" + std::to_string(::getpid()) + ".ppm");
    std::vector<std::string> args{"grim", "-t", "ppm"};
    if (!output.empty()) args.insert(args.end(), {"-o", output});
    args.push_back(path.string());
    const ProgramRun run = RunProgram(args, {.timeout = std::chrono::seconds(10)});
    RgbPicture picture = run.Succeeded() ? ReadPpm(path) : RgbPicture{};
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    EXPECT_TRUE(run.Succeeded()) << "grim: " << run.output;
    return picture;
}

// A swaymsg command's output ("" and a test failure when it fails).
inline std::string SwayMsg(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"swaymsg"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ProgramRun run = RunProgram(args, {.timeout = std::chrono::seconds(10)});
    EXPECT_TRUE(run.Succeeded()) << "swaymsg: " << run.output;
    return run.Succeeded() ? run.output : std::string{};
}

// Fixture of a test that needs the session: skips, saying why, when it could
// not start, and fails instead under CI, which must run every such test.
class SwaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = SwayUnavailableReason();
        if (why.empty()) return;
        if (SkipIsFailure()) FAIL() << "no sway session under CI: " << why;
        GTEST_SKIP() << "no sway session: " << why;
    }
};

} // namespace platform::testing
