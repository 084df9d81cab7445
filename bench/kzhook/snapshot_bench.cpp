// Snapshot benchmark: how long a hot key's screenshot takes from the call
// into the capture component until the file is in place, per image format,
// on a desktop-like 1920 x 1080 screen (see run.sh). Prints medians.
#include "bench/capture/desktop_scene.h"
#include "kzhook/hook_settings.h"
#include "kzhook/kzhook.h"
#include "platform/registry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

int main(int argc, char** argv) {
    // At least 3 timed rounds, whatever the argument says; a non-numeric argument makes atoi
    // return 0, which also becomes 3.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    // The process id in the folder name keeps parallel runs apart, and /dev/shm keeps the written
    // files in memory.
    const fs::path scratch = fs::path("/dev/shm") / ("kzhook-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    ::setenv("GLASSPANE_REGISTRY", (scratch / "registry").c_str(), 1);
    auto key = Key::Create(Hive::CurrentUser, kzhook::kSettingsKey);
    if (!key || !key->Set(Value::Text("Folder", (scratch / "shots").string()))) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    capture_bench::DesktopScene scene;

    struct Format {
        uint32_t number;
        const char* name;
    };
    std::printf("%-6s %10s %10s %12s\n", "format", "median ms", "min ms", "file bytes");
    for (const Format format : {Format{4, "PNG"}, Format{1, "BMP"}, Format{3, "JPEG"}}) {
        key->Set(Value::Number("Format", format.number));
        std::vector<double> times;
        uintmax_t bytes = 0;
        // This makes rounds + 1 passes with the first one untimed, so with 20 rounds the median is
        // times[10] of 20 sorted values.
        for (int round = 0; round <= rounds; ++round) {
            // Emptying the shots folder on each pass means the directory scan below sees only this
            // pass's file.
            fs::remove_all(scratch / "shots");
            auto start = std::chrono::steady_clock::now();
            if (!_KeyboardSnapshotEx(0, true, false)) {
                std::fprintf(stderr, "snapshot failed\n");
                return 1;
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (round > 0) times.push_back(ms); // the first one loads the image plug-ins
            // bytes ends up as the size of the last entry listed, which is the file of the final
            // pass.
            for (const auto& entry : fs::directory_iterator(scratch / "shots")) bytes = entry.file_size();
        }
        std::sort(times.begin(), times.end());
        // For an even count this takes the upper of the two middle values.
        std::printf("%-6s %10.1f %10.1f %12ju\n", format.name, times[times.size() / 2], times.front(), bytes);
    }
    fs::remove_all(scratch);
    return 0;
}
