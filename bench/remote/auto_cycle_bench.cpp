// The automatic service's work per interval (capture, encode, write the
// file), run as the resident service runs it: one process, one workspace,
// warmed up once at the start. Prints the warm-up, the first cycle after it
// and the median of the rest.
//   auto_cycle_bench FOLDER [cycles] [format]
#include "image/workspace.h"
#include "kzsvc/services/auto/owner_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [cycles] [format]\n", argv[0]);
        return 2;
    }
    kzsvc::CaptureSettings settings;
    settings.folder = std::string(argv[1]) + "/";
    // A new file each cycle, as the service's dated names give at its intervals
    // (replacing a file costs ext4 a flush of the new one).
    settings.formatType = argc > 3 ? std::atoi(argv[3]) : 4;
    settings.formatExtension = "png";
    const int cycles = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    glasspane::image::Workspace workspace;
    const auto warming = std::chrono::steady_clock::now();
    kzsvc::CKZOwnerService::WarmUp(settings.formatType, workspace, settings.output);
    const double warmUp = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warming).count();
    std::vector<double> times;
    for (int i = 0; i < cycles; ++i) {
        settings.fileTemplate = "cycle-" + std::to_string(i);
        const auto start = std::chrono::steady_clock::now();
        const kzsvc::CaptureOutcome outcome =
            kzsvc::CKZOwnerService::CaptureOnce(settings, std::time(nullptr), workspace);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!outcome.made) {
            std::fprintf(stderr, "capture failed: %s\n", outcome.failure.c_str());
            return 1;
        }
    }
    const double first = times.front();
    std::vector<double> warm(times.begin() + 1, times.end());
    std::sort(warm.begin(), warm.end());
    std::printf("warm-up %.2f first %.2f warm %.2f\n", warmUp, first, warm[warm.size() / 2]);
    return 0;
}
