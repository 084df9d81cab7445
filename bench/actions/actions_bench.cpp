// In-process figures of the capture actions:
//   kzint_actions_bench handover ROUNDS FOLDER  a running tray instance takes the
//       action (time to its answer) and writes the file (time until it is there)
//   kzint_actions_bench direct ROUNDS           no tray instance: the screen to a PNG file here
// The folder is the capture component's; files written are removed again.
#include "kzhook/hook_settings.h"
#include "kzint/handover/action_channel.h"
#include "kzint/handover/direct_capture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.2f ms  p90 %7.2f ms  min %7.2f ms  (%zu rounds)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.front(), ms.size());
}

// A finished picture: the tray instance writes a temporary file and renames
// it over the claimed name, which is empty until then.
bool PictureIn(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".png" && entry.file_size(error) > 0) return true;
    return false;
}

int HandOverRounds(int rounds, const fs::path& folder) {
    std::vector<double> answered, saved;
    const kzint::CaptureAction action{kzint::CaptureAction::Target::Screen, "", kzint::CaptureAction::To::File};
    for (int i = 0; i < rounds; ++i) {
        fs::remove_all(folder);
        const Clock::time_point start = Clock::now();
        if (kzint::HandOver(action, 2000) != kzint::HandOverResult::Accepted) {
            std::fprintf(stderr, "no tray instance took the action\n");
            return 1;
        }
        answered.push_back(Ms(Clock::now() - start));
        while (!PictureIn(folder)) {
            if (Clock::now() - start > std::chrono::seconds(5)) {
                std::fprintf(stderr, "no picture within 5 s\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        saved.push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the tray instance settles
    }
    Report("hand-over: answer from the tray instance", answered);
    Report("hand-over: picture saved by the tray instance", saved);
    return 0;
}

int DirectRounds(int rounds) {
    const kzhook::HookSettings settings = kzhook::HookSettings::Load();
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        auto path = kzint::CaptureScreenToPngFile(settings);
        ms.push_back(Ms(Clock::now() - start));
        if (!path) {
            std::perror("capture");
            return 1;
        }
        ::unlink(path->c_str());
    }
    Report("direct: screen to a PNG file, in-process", ms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    if (mode == "handover" && argc > 3) return HandOverRounds(rounds, argv[3]);
    if (mode == "direct") return DirectRounds(rounds);
    std::fprintf(stderr, "usage: %s handover ROUNDS FOLDER | direct ROUNDS\n", argv[0]);
    return 2;
}
