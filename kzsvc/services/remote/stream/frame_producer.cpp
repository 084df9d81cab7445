#include "kzsvc/services/remote/stream/frame_producer.h"
#include "cmlib/log/log.h"
#include "image/capture_source_setting.h"
#include "image/jpeg_writer.h"
#include "image/picture.h"
#include "image/screen_capture.h"
#include "kzsvc/services/remote/screenshot_budget.h"
#include "kzsvc/services/remote/screenshot_image.h"
#include "kzsvc/services/remote/stream/output_damage.h"
#include "kzsvc/services/remote/stream/screen_damage.h"

#include <poll.h>
#include <unistd.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

namespace kzsvc {

namespace image = glasspane::image;

namespace {

frame_producer::clock::duration Interval(const stream_request& request) {
    return std::chrono::microseconds(1000000 / std::max(1, request.fps));
}

bool Untransformed(const screenshot_request& r) {
    return r.zoom == 1.0 && r.rotate == 0.0f && r.invert == 0 && r.gray == 0;
}

} // namespace

frame_producer::frame_producer(delivery deliver) : deliver_(std::move(deliver)) {}

frame_producer::~frame_producer() { Stop(); }

void frame_producer::Start(cmlib::CLog* log) {
    if (thread_.joinable()) return;
    log_ = log;
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) throw std::system_error(errno, std::generic_category(), "stream: eventfd");
    stop_.store(false);
    thread_ = std::thread([this] { Run(); });
}

void frame_producer::Stop() noexcept {
    if (!thread_.joinable()) return;
    stop_.store(true);
    Wake();
    thread_.join();
    std::lock_guard guard(lock_);
    groups_.clear();
}

void frame_producer::Wake() noexcept {
    const uint64_t one = 1;
    if (wake_) (void)!::write(wake_.get(), &one, sizeof one);
}

void frame_producer::Join(const stream_request& request) {
    const std::string key = request.Key();
    {
        std::lock_guard guard(lock_);
        for (group& g : groups_)
            if (g.key == key) {
                ++g.viewers;
                return;
            }
        group g;
        g.request = request;
        g.key = key;
        g.viewers = 1;
        g.due = clock::now();
        groups_.push_back(std::move(g));
    }
    Wake();
}

void frame_producer::Leave(const std::string& key) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(groups_.begin(), groups_.end(), [&](const group& g) { return g.key == key; });
    if (found != groups_.end() && --found->viewers == 0) groups_.erase(found);
}

void frame_producer::Run() {
    while (!stop_.load()) {
        bool watching = false;
        {
            std::lock_guard guard(lock_);
            watching = !groups_.empty();
        }
        // Nobody watches: no X connection, no wake-ups from a changing screen.
        if (!watching) {
            damage_.reset();
            previous_.clear();
        } else {
            WatchDamage();
        }
        // Without changes reported, captures at the frame rate tell them (and
        // find the display when it is back).
        const bool polling = watching && (!damage_ || !damage_->Available());
        if (damage_ && !polling && damage_->TakeChanges()) {
            std::lock_guard guard(lock_);
            for (group& g : groups_) g.changed = true;
        }
        MakeFrames(polling);
        if (!Wait(polling)) break;
    }
    damage_.reset();
}

void frame_producer::WatchDamage() {
    if (!captureSource_) captureSource_ = image::CaptureSourceName();
    // XWayland's DAMAGE sees only X windows, never the native ones or the
    // compositor's own drawing; the desktop portal reports no changes.
    const bool x11 = *captureSource_ == "x11";
    if (!x11 && *captureSource_ != "screencopy") {
        damage_.reset();
        SayWay();
        return;
    }
    const clock::time_point now = clock::now();
    if (damage_ && damage_->Lost()) {
        // The display or compositor went away or stopped answering: a new
        // watcher later, at growing intervals while it stays so.
        SayWay();
        damage_.reset();
        damageRetry_ = now + damagePause_;
        damagePause_ = std::min<clock::duration>(damagePause_ * 2, kLongestDamagePause);
    }
    if (damage_ || now < damageRetry_) return;
    if (x11)
        damage_ = std::make_unique<screen_damage>(now + image::CaptureTimeoutSetting());
    else
        damage_ = std::make_unique<output_damage>();
    if (!damage_->Lost()) damagePause_ = kFirstDamagePause;
    SayWay();
}

void frame_producer::SayWay() {
    std::string way;
    if (damage_ && damage_->Available())
        way = "frames follow the screen's changes as " + damage_->Way() + " reports them";
    else if (damage_)
        way = "captures at the frame rate and sends what differs: " + damage_->Way();
    else
        way = "captures at the frame rate and sends what differs: captures go through " + *captureSource_;
    if (way == wayLogged_) return;
    wayLogged_ = way;
    if (log_) log_->StateChange(cmlib::CLog::Change::Information, "kzremotesvc: stream: %s\n", way.c_str());
}

bool frame_producer::Wait(bool polling) {
    const clock::time_point now = clock::now();
    clock::time_point next = clock::time_point::max();
    {
        std::lock_guard guard(lock_);
        for (const group& g : groups_)
            if (g.changed || polling) next = std::min(next, g.due);
    }
    int timeoutMs = -1;
    if (next != clock::time_point::max()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        timeoutMs = int(std::clamp<long long>(wait, 0, INT_MAX));
    }
    if (damage_ && !polling && damage_->LongestWaitMs() >= 0)
        timeoutMs = timeoutMs < 0 ? damage_->LongestWaitMs() : std::min(timeoutMs, damage_->LongestWaitMs());
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    if (damage_ && !polling) fds[1].fd = damage_->Descriptor();
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
    }
    return !stop_.load();
}

void frame_producer::MakeFrames(bool polling) {
    const clock::time_point now = clock::now();
    std::vector<group> due;
    {
        std::lock_guard guard(lock_);
        for (const group& g : groups_)
            if ((g.changed || polling) && now >= g.due) due.push_back(g);
    }
    if (due.empty()) return;
    image::Picture capture;
    capture.TransformIn(&workspace_);
    const bool captured =
        damage_ && !polling ? damage_->Capture(capture, workspace_) : image::CaptureScreen(capture, workspace_);
    if (!captured && errno == EAGAIN) {
        // The watcher has no picture yet: the first one is on its way.
    } else if (!captured) {
        if (log_ && !captureFailureLogged_)
            log_->StateChange(cmlib::CLog::Change::Warning, "kzremotesvc: stream: no capture: %s\n",
                              image::CaptureFailureText(errno).c_str());
        captureFailureLogged_ = true;
    } else {
        if (log_ && captureFailureLogged_)
            log_->StateChange(cmlib::CLog::Change::Information, "kzremotesvc: stream: captures again\n");
        captureFailureLogged_ = false;
    }
    bool unchanged = false;
    if (captured && polling) {
        const image::ByteBuffer& bytes = workspace_.capture;
        unchanged = previous_.size() == bytes.size() && std::memcmp(previous_.data(), bytes.data(), bytes.size()) == 0;
        if (!unchanged) {
            previous_.clear();
            previous_.Append(bytes.data(), bytes.size());
        }
    }
    std::vector<std::pair<std::string, std::shared_ptr<const stream_frame>>> made;
    for (const group& g : due) {
        if (!captured || (polling && unchanged && !g.changed)) continue;
        std::shared_ptr<const stream_frame> frame = Encode(g, capture);
        if (frame) made.emplace_back(g.key, frame);
    }
    {
        // Every group that was due waits its interval again, with a frame or
        // without (a failed capture, a polled screen that had not changed).
        std::lock_guard guard(lock_);
        for (group& g : groups_) {
            auto wasDue = std::find_if(due.begin(), due.end(), [&](const group& d) { return d.key == g.key; });
            if (wasDue == due.end()) continue;
            // Kept to its cadence while it keeps up (a rate rounded to the
            // wake-up's millisecond would fall short of the one asked), and
            // making up for one late frame, not for a still time.
            const clock::duration interval = Interval(g.request);
            g.due = now - g.due < 2 * interval ? g.due + interval : now + interval;
            if (captured) g.changed = false;
        }
    }
    for (auto& [key, frame] : made) deliver_(key, std::move(frame));
}

std::shared_ptr<const stream_frame> frame_producer::Encode(const group& g, image::Picture& capture) {
    const screenshot_budget::share share =
        ScreenshotBudget().Acquire(ScreenshotCost(g.request.picture, capture.Width(), capture.Height()));
    if (!share) return nullptr;
    image::Picture transformed;
    const image::Picture* source = &capture;
    if (!Untransformed(g.request.picture)) {
        // The capture stays as it is for the next group.
        const QImage& pixels = capture.Image();
        transformed_.clear();
        transformed_.Append(pixels.constBits(), size_t(pixels.sizeInBytes()));
        transformed.TransformIn(&workspace_);
        transformed.SetImage(
            QImage(transformed_.data(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format()));
        TransformAsRequested(g.request.picture, transformed);
        source = &transformed;
    }
    workspace_.output.clear();
    if (!image::WriteJpeg(source->Image(), g.request.quality, workspace_.output)) return nullptr;
    auto frame = std::make_shared<stream_frame>();
    frame->sequence = ++sequence_;
    frame->jpegBytes = workspace_.output.size();
    frame->part = StreamPartHeader(frame->jpegBytes);
    frame->part.append(reinterpret_cast<const char*>(workspace_.output.data()), workspace_.output.size());
    return frame;
}

} // namespace kzsvc
