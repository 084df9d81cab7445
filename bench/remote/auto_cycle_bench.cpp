// The automatic service's work per interval (capture, encode, write the
// file), run as the resident service runs it: one process, one workspace,
// warmed up once at the start. Prints the warm-up, the first cycle after it
// and the median of the rest; then what putting a picture on disk costs: the
// median of writing each cycle's picture again as the service does (flushed
// file, rename, flushed folder entry) and of writing it with a rename alone.
//   auto_cycle_bench FOLDER [cycles] [format]
#include "image/workspace.h"
#include "kzsvc/services/auto/owner_service.h"
#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The picture as the service writes it, flushed; false on failure.
bool WriteFlushed(const std::string& path, const std::vector<uint8_t>& bytes) {
    platform::FileReplacement file(path);
    return file.Open() && platform::WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Commit();
}

// The same without flushing anything: the file goes to disk when the kernel sees fit.
bool WriteUnflushed(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".unflushed";
    platform::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    return file && platform::WriteAll(file.get(), bytes.data(), bytes.size()) && ::close(file.release()) == 0 &&
           ::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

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
    // Nothing kept free: the benchmark measures the cycle, not the disk's fill.
    settings.minFreeBytes = 0;
    const auto warming = Clock::now();
    kzsvc::CKZOwnerService::WarmUp(settings.formatType, workspace, settings.output);
    const double warmUp = MsSince(warming);
    std::vector<double> times, flushed, unflushed;
    for (int i = 0; i < cycles; ++i) {
        settings.fileTemplate = "cycle-" + std::to_string(i);
        const auto start = Clock::now();
        const kzsvc::CaptureOutcome outcome =
            kzsvc::CKZOwnerService::CaptureOnce(settings, std::time(nullptr), workspace);
        times.push_back(MsSince(start));
        if (!outcome.made) {
            std::fprintf(stderr, "capture failed: %s\n", outcome.failure.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes(workspace.output.data(), workspace.output.data() + workspace.output.size());
        const auto unflushedStart = Clock::now();
        if (!WriteUnflushed(settings.folder + "unflushed-" + std::to_string(i), bytes)) return 1;
        unflushed.push_back(MsSince(unflushedStart));
        const auto flushedStart = Clock::now();
        if (!WriteFlushed(settings.folder + "flushed-" + std::to_string(i), bytes)) return 1;
        flushed.push_back(MsSince(flushedStart));
    }
    const double first = times.front();
    std::printf("warm-up %.2f first %.2f warm %.2f flushed-write %.2f unflushed-write %.2f bytes %zu\n", warmUp, first,
                Median(std::vector<double>(times.begin() + 1, times.end())), Median(flushed), Median(unflushed),
                workspace.output.size());
    return 0;
}
