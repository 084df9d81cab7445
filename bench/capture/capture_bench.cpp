// Capture benchmark: in-process capture of the whole screen to a file in
// /dev/shm next to a bare MIT-SHM grab of the same screen, then whole
// processes: the capture program against xwd. Prints medians and the ratios
// to their targets. Runs on the display in $DISPLAY (see run.sh).
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/capture/desktop_scene.h"
#include "bench/capture/timing.h"
#include "kzlib/kzlib.h"

namespace capture_bench {
namespace {

// Pass marks for the printed ratios: the in-process capture may take at most ten bare grabs'
// medians, and the capture program's whole run at most 0.35 of xwd's.
constexpr double kInProcessTarget = 10.0;    // times the bare grab
constexpr double kWholeProcessTarget = 0.35; // times xwd

// The floor: the server copies the screen into shared memory, nothing else.
class BareGrab {
public:
    // Uses the display in $DISPLAY and sizes one segment for the first screen at 4 bytes a pixel,
    // e.g. 1920 x 1080 x 4 = 8,294,400 bytes.
    BareGrab() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::size_t bytes = std::size_t{screen_->width_in_pixels} * screen_->height_in_pixels * 4;
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId_ < 0) throw std::runtime_error("shmget");
        memory_ = shmat(shmId_, nullptr, 0);
        segment_ = xcb_generate_id(connection_);
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, shmId_, 0));
        // The attach has already been confirmed by the server, so the segment can be marked for
        // removal now; it then goes away once every attachment is gone, even if the run dies.
        shmctl(shmId_, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            throw std::runtime_error("the server refuses MIT-SHM");
        }
    }
    ~BareGrab() {
        xcb_shm_detach(connection_, segment_);
        xcb_disconnect(connection_);
        shmdt(memory_);
    }
    // One round trip: the server copies the whole root in Z-pixmap form with all planes (~0u) into
    // the segment, and the reply is freed at once, since nothing reads the pixels.
    void grab() {
        std::free(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, screen_->root, 0, 0, screen_->width_in_pixels, screen_->height_in_pixels,
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr));
    }

private:
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
    int shmId_ = -1;
    void* memory_ = nullptr;
    uint32_t segment_ = 0;
};

// The floor of any whole-process capture: a process that only writes a
// picture's worth of fresh memory to a file.
int writeFreshMemory(const std::string& path, std::size_t bytes) {
    // Every byte is set, so the child pays for touching the pages as well as writing them.
    std::vector<uint8_t> memory(bytes, 0x5a);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as failure; exit status 1 makes runProcess throw in the parent.
    const bool ok = fd >= 0 && write(fd, memory.data(), bytes) == static_cast<ssize_t>(bytes);
    if (fd >= 0) close(fd);
    return ok ? 0 : 1;
}

// Interleaves both sides of each comparison round by round so drifting load hits them alike; self
// is this program's path, run again as the floor child.
int run(const std::string& self, const std::string& captureProgram, int rounds) {
    // The scene stays shown for the whole run, since its windows live only as long as its
    // connection.
    const DesktopScene scene;
    const std::string stem = "/dev/shm/kzlib-bench-" + std::to_string(getpid());
    const std::string bmp = stem + ".bmp", childBmp = stem + "-child.bmp", xwd = stem + ".xwd";

    BareGrab bare;
    std::vector<double> bareTimes, captureTimes;
    // Three untimed grabs first keep one-off costs out of the samples.
    for (int i = 0; i < 3; ++i) bare.grab();
    for (int i = 0; i < rounds; ++i) {
        bareTimes.push_back(millisecondsOf([&] { bare.grab(); }));
        captureTimes.push_back(millisecondsOf([&] {
            // A false return throws out of run(), and main prints it and exits 1.
            if (!SaveDIBFromHWNDToFileA(0, bmp.c_str())) throw std::runtime_error("capture failed");
        }));
    }

    const std::string floorFile = stem + "-floor.bin";
    // The floor child writes exactly as many bytes as the in-process BMP holds, so this has to
    // follow the first phase, which wrote that file.
    const std::string pictureBytes = std::to_string(fileSize(bmp));
    std::vector<double> childTimes, xwdTimes, floorTimes;
    for (int i = 0; i < rounds; ++i) {
        // The capture program writes its own file, so its stdout goes to /dev/null, while xwd
        // writes its picture to stdout, which lands in the .xwd file.
        childTimes.push_back(millisecondsOf([&] { runProcess({captureProgram, childBmp}, "/dev/null"); }));
        xwdTimes.push_back(millisecondsOf([&] { runProcess({"xwd", "-root", "-silent"}, xwd); }));
        floorTimes.push_back(millisecondsOf([&] {
            runProcess({self, "--write-fresh-memory", floorFile, pictureBytes}, "/dev/null");
        }));
    }

    const double bareMs = median(bareTimes), captureMs = median(captureTimes);
    const double childMs = median(childTimes), xwdMs = median(xwdTimes);
    std::printf("screen 1920 x 1080, depth 24; %d rounds each, medians\n", rounds);
    std::printf("file sizes: in-process %lld, capture program %lld, xwd %lld bytes\n",
                static_cast<long long>(fileSize(bmp)), static_cast<long long>(fileSize(childBmp)),
                static_cast<long long>(fileSize(xwd)));
    std::printf("in-process   SaveDIBFromHWNDToFileA(0, /dev/shm/...)  %8.3f ms (min %.3f)\n", captureMs,
                *std::min_element(captureTimes.begin(), captureTimes.end()));
    std::printf("             bare MIT-SHM grab, no file               %8.3f ms (min %.3f)\n", bareMs,
                *std::min_element(bareTimes.begin(), bareTimes.end()));
    // For example, a 4 ms grab and a 30 ms capture give 7.50, within 10.00, and print "met".
    std::printf("             ratio %.2f x the grab (target <= %.2f): %s\n", captureMs / bareMs, kInProcessTarget,
                captureMs / bareMs <= kInProcessTarget ? "met" : "MISSED");
    std::printf("whole process capture program to /dev/shm            %8.3f ms (min %.3f)\n", childMs,
                *std::min_element(childTimes.begin(), childTimes.end()));
    std::printf("             xwd -root -silent > /dev/shm/...         %8.3f ms (min %.3f)\n", xwdMs,
                *std::min_element(xwdTimes.begin(), xwdTimes.end()));
    std::printf("             ratio %.3f x xwd (target <= %.2f): %s\n", childMs / xwdMs, kWholeProcessTarget,
                childMs / xwdMs <= kWholeProcessTarget ? "met" : "MISSED");
    const double floorMs = median(floorTimes);
    std::printf("floor        a process writing as many fresh bytes     %8.3f ms (min %.3f) = %.3f x xwd\n", floorMs,
                *std::min_element(floorTimes.begin(), floorTimes.end()), floorMs / xwdMs);
    unlink(bmp.c_str());
    unlink(childBmp.c_str());
    unlink(xwd.c_str());
    unlink(floorFile.c_str());
    return 0;
}

} // namespace
} // namespace capture_bench

int main(int argc, char** argv) {
    // The floor child's mode: exactly three arguments, a path and a decimal byte count.
    if (argc == 4 && std::string(argv[1]) == "--write-fresh-memory")
        return capture_bench::writeFreshMemory(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s capture-program [rounds]\n", argv[0]);
        return 2;
    }
    try {
        // Rounds below 30 are raised to 30, and 50 is used when none are given; any exception ends
        // in exit 1.
        return capture_bench::run(argv[0], argv[1], argc > 2 ? std::max(30, std::atoi(argv[2])) : 50);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
