#pragma once
#include "image/byte_buffer.h"
#include "image/picture.h"
#include "image/workspace.h"
#include "kzsvc/services/remote/stream/stream_part.h"
#include "kzsvc/services/remote/stream/stream_request.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cmlib {
class CLog;
} // namespace cmlib

namespace kzsvc {

class screen_changes;

// Captures and encodes the stream's frames on a thread of its own: one
// capture for every group due at the same time and one encode per group
// (the viewers asking for the same parameters), only when the screen has
// changed (X DAMAGE, or the Wayland compositor's screen-copy damage whose
// copies are the frames' pictures; without either, a capture at the frame
// rate compared with the last one), at most at the group's frame rate.
class frame_producer {
public:
    using clock = std::chrono::steady_clock;
    using delivery = std::function<void(const std::string& key, std::shared_ptr<const stream_frame> frame)>;

    explicit frame_producer(delivery deliver);
    ~frame_producer();
    frame_producer(const frame_producer&) = delete;
    frame_producer& operator=(const frame_producer&) = delete;

    // Throws std::system_error when the thread or its wake-up can't be made.
    void Start(cmlib::CLog* log);
    void Stop() noexcept;

    // A viewer joins the group of its request (a new group gets a frame at
    // once) or leaves it (the last one ends the group).
    void Join(const stream_request& request);
    void Leave(const std::string& key);

private:
    struct group {
        stream_request request;
        std::string key;
        size_t viewers = 0;
        bool changed = true; // since its last frame
        clock::time_point due;
    };

    void Run();
    void Wake() noexcept;
    // Keeps a watcher of the screen's changes while viewers watch, made again
    // at growing intervals after its display or compositor was lost (each
    // wait on it bounded by CaptureTimeout).
    void WatchDamage();
    // Logs how changes are found when that differs from what it last said.
    void SayWay();
    // Waits for a change, a join or the time a group is due; false to end.
    bool Wait(bool polling);
    // Captures once and encodes for every due group.
    void MakeFrames(bool polling);
    std::shared_ptr<const stream_frame> Encode(const group& g, glasspane::image::Picture& capture);

    delivery deliver_;
    cmlib::CLog* log_ = nullptr;
    platform::UniqueFd wake_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    uint64_t sequence_ = 0; // of the frames made, over every group

    std::mutex lock_; // guards groups_
    std::vector<group> groups_;

    // The producing thread's own.
    std::unique_ptr<screen_changes> damage_;
    static constexpr clock::duration kFirstDamagePause = std::chrono::seconds(1);
    static constexpr clock::duration kLongestDamagePause = std::chrono::seconds(30);
    clock::time_point damageRetry_{};
    clock::duration damagePause_ = kFirstDamagePause;
    // Which source captures go through: fixed at the service's start, asked once.
    std::optional<std::string> captureSource_;
    std::string wayLogged_;
    glasspane::image::Workspace workspace_;
    glasspane::image::ByteBuffer transformed_; // a group's copy of the capture
    glasspane::image::ByteBuffer previous_;    // the last capture, when polling
    bool captureFailureLogged_ = false;
};

} // namespace kzsvc
