// The compositor's own picture of each output through the wlroots screen-copy
// protocol, copied into shared memory that stays for the next capture.
#include <unistd.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "kzlib/capture_failure.h"
#include "kzlib/desktop_composer.h"
#include "kzlib/frame_writer.h"
#include "kzlib/protocols/wlr-screencopy-unstable-v1-client-protocol.h"
#include "kzlib/screen_source.h"
#include "kzlib/wayland_session.h"

namespace kzlib {
namespace {

// A compositor could announce any size; a 16K output is the most we hold.
constexpr std::size_t kMaxOutputBytes = std::size_t{16384} * 16384 * 4;

// A wl_buffer over a memfd of our own, kept while its size fits.
class ShmBuffer final {
public:
    ShmBuffer() = default;
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;
    ~ShmBuffer() { reset(); }

    bool fits(uint32_t format, uint32_t width, uint32_t height, uint32_t stride) const {
        return buffer_ && format == format_ && width == width_ && height == height_ && stride == stride_;
    }

    bool make(wl_shm* shm, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        reset();
        const std::size_t bytes = std::size_t{stride} * height;
        if (bytes == 0 || bytes > kMaxOutputBytes || stride < std::size_t{width} * 4)
            return fail(EOVERFLOW, "the compositor offered an output picture of an unusable size");
        fd_ = memfd_create("glasspane-screencopy", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            return fail(errno, "no shared memory for a capture");
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (mapped == MAP_FAILED) return fail(errno, "no shared memory for a capture");
        data_ = static_cast<uint8_t*>(mapped);
        bytes_ = bytes;
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, static_cast<int32_t>(bytes));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                            static_cast<int32_t>(stride), format);
        wl_shm_pool_destroy(pool);
        format_ = format;
        width_ = width;
        height_ = height;
        stride_ = stride;
        return true;
    }

    void reset() {
        if (buffer_) wl_buffer_destroy(buffer_);
        if (data_) munmap(data_, bytes_);
        if (fd_ >= 0) close(fd_);
        buffer_ = nullptr;
        data_ = nullptr;
        fd_ = -1;
    }

    wl_buffer* buffer() const { return buffer_; }
    FrameView view() const { return {data_, width_, height_, stride_}; }
    uint32_t format() const { return format_; }

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    wl_buffer* buffer_ = nullptr;
    uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
};

// One output's copy in flight.
struct Copy {
    wl_shm* shm = nullptr;
    ShmBuffer* into = nullptr;
    zwlr_screencopy_frame_v1* frame = nullptr;
    bool waitForBufferDone = false;
    bool offered = false;
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool yInverted = false;
    bool finished = false;
    bool failed = false;
    std::string problem;

    void start() {
        if (!into->fits(format, width, height, stride) && !into->make(shm, format, width, height, stride)) {
            problem = failureReason();
            failed = finished = true;
            return;
        }
        zwlr_screencopy_frame_v1_copy(frame, into->buffer());
    }
};

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                 uint32_t stride) {
    auto& copy = *static_cast<Copy*>(data);
    // Of several offers, the first one we can read.
    if (copy.offered || !composable(format)) return;
    copy.offered = true;
    copy.format = format;
    copy.width = width;
    copy.height = height;
    copy.stride = stride;
    if (!copy.waitForBufferDone) copy.start();
}
void frameFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Copy*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}
void frameReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Copy*>(data)->finished = true;
}
void frameFailed(void* data, zwlr_screencopy_frame_v1*) {
    auto& copy = *static_cast<Copy*>(data);
    copy.failed = copy.finished = true;
    copy.problem = "the compositor refused to copy the output";
}
void frameDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    auto& copy = *static_cast<Copy*>(data);
    if (copy.finished) return;
    if (!copy.offered) {
        copy.failed = copy.finished = true;
        copy.problem = "the compositor offers no picture format that can be read";
        return;
    }
    copy.start();
}
const zwlr_screencopy_frame_v1_listener frameEvents{frameBuffer, frameFlags,  frameReady,     frameFailed,
                                                    frameDamage, frameDmabuf, frameBufferDone};

class ScreencopySource final : public ScreenSource {
public:
    const char* name() const override { return "screencopy"; }

    bool save(std::string_view output, const Destination& to) override {
        std::lock_guard lock(lock_);
        if (!connected()) return false;
        const auto deadline = std::chrono::steady_clock::now() + captureTimeout();
        // Outputs come and go; what they are now is what is captured.
        if (!session_->roundtrip(deadline)) return dropSession();
        if (!session_->screencopy())
            return fail(ENOTSUP,
                        "the Wayland compositor does not offer the screen-copy protocol "
                        "(CaptureSource portal captures through the desktop portal)");
        std::vector<const WaylandOutput*> wanted;
        for (const auto& candidate : session_->outputs())
            if (output.empty() || candidate->name == output) wanted.push_back(candidate.get());
        if (wanted.empty()) {
            if (output.empty()) return fail(ENODEV, "the Wayland compositor shows no output");
            return fail(ENODEV, "the Wayland compositor has no output named \"" + std::string(output) + "\"");
        }
        std::vector<Copy> copies(wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            Copy& copy = copies[i];
            copy.shm = session_->shm();
            copy.into = &buffers_[wanted[i]->global];
            copy.waitForBufferDone = session_->screencopyVersion() >= 3;
            copy.frame = zwlr_screencopy_manager_v1_capture_output(session_->screencopy(), 0, wanted[i]->output);
            zwlr_screencopy_frame_v1_add_listener(copy.frame, &frameEvents, &copy);
        }
        const bool answered = session_->dispatchUntil(
            [&] { return std::all_of(copies.begin(), copies.end(), [](const Copy& c) { return c.finished; }); },
            deadline);
        for (Copy& copy : copies) zwlr_screencopy_frame_v1_destroy(copy.frame);
        if (!answered) return dropSession();
        for (const Copy& copy : copies)
            if (copy.failed) return fail(EIO, copy.problem);

        std::vector<OutputPicture> pictures;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const WaylandOutput& shown = *wanted[i];
            pictures.push_back({copies[i].into->view(), copies[i].format, shown.transform, copies[i].yInverted,
                                shown.x(), shown.y(), shown.width(), shown.height()});
        }
        return writeFrame(directly(pictures) ? pictures.front().pixels : composeDesktop(pictures, canvas_), to,
                          staging_);
    }

    bool offered() {
        std::lock_guard lock(lock_);
        return connected() && session_->screencopy() != nullptr;
    }

private:
    // One output shown as it was copied needs no composing.
    static bool directly(const std::vector<OutputPicture>& pictures) {
        const OutputPicture& only = pictures.front();
        return pictures.size() == 1 && only.transform == WL_OUTPUT_TRANSFORM_NORMAL && !only.yInverted &&
               (only.shmFormat == WL_SHM_FORMAT_XRGB8888 || only.shmFormat == WL_SHM_FORMAT_ARGB8888);
    }

    bool connected() {
        if (session_ && session_->usable()) return true;
        dropSession();
        session_ = WaylandSession::connect(captureTimeout());
        return session_ != nullptr;
    }

    // Buffers belong to the connection: they go with it.
    bool dropSession() {
        buffers_.clear();
        session_.reset();
        return false;
    }

    std::mutex lock_;
    std::unique_ptr<WaylandSession> session_;
    std::map<uint32_t, ShmBuffer> buffers_;
    std::vector<uint32_t> canvas_;
    std::vector<uint8_t> staging_;
};

ScreencopySource& theSource() {
    static ScreencopySource source;
    return source;
}

} // namespace

ScreenSource& screencopySource() { return theSource(); }

bool screencopyOffered() { return theSource().offered(); }

} // namespace kzlib
