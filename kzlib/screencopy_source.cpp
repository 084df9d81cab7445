// The compositor's own picture of each output through the wlroots screen-copy
// protocol, copied into shared memory that stays for the next capture.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kzlib/capture_failure.h"
#include "kzlib/desktop_composer.h"
#include "kzlib/output_copy.h"
#include "kzlib/protocols/wlr-screencopy-unstable-v1-client-protocol.h"
#include "kzlib/screen_source.h"
#include "kzlib/wayland_session.h"
#include "kzlib/wayland_shm_buffer.h"

namespace kzlib {
namespace {

// A single instance (see theSource) serves every caller. save and offered hold lock_ throughout,
// so one capture at a time uses the session, the per-output buffers and the scratch canvas_ and
// staging_ vectors, and all of these are kept between captures.
class ScreencopySource final : public ScreenSource {
public:
    const char* name() const override { return "screencopy"; }

    bool save(std::string_view output, const Destination& to) override {
        std::lock_guard lock(lock_);
        if (!connected()) return false;
        // One deadline covers the roundtrip and the wait for all copies together. Connecting, when
        // needed, has already used its own captureTimeout() before this point.
        const auto deadline = std::chrono::steady_clock::now() + captureTimeout();
        // Outputs come and go; what they are now is what is captured.
        if (!session_->roundtrip(deadline)) return dropSession();
        if (!session_->screencopy())
            return fail(ENOTSUP,
                        "the Wayland compositor does not offer the screen-copy protocol "
                        "(CaptureSource portal captures through the desktop portal)");
        // An empty name wants every output; otherwise only outputs whose name matches are wanted.
        std::vector<const WaylandOutput*> wanted;
        for (const auto& candidate : session_->outputs())
            if (output.empty() || candidate->name == output) wanted.push_back(candidate.get());
        if (wanted.empty()) {
            if (output.empty()) return fail(ENODEV, "the Wayland compositor shows no output");
            return fail(ENODEV, "the Wayland compositor has no output named \"" + std::string(output) + "\"");
        }
        std::vector<std::unique_ptr<OutputCopy>> copies;
        for (const WaylandOutput* shown : wanted)
            copies.push_back(std::make_unique<OutputCopy>(*session_, *shown, buffers_[shown->global], false));
        const bool answered = session_->dispatchUntil(
            [&] { return std::all_of(copies.begin(), copies.end(), [](const auto& c) { return c->finished(); }); },
            deadline);
        // The copies are destroyed before the session they were made on.
        if (!answered) {
            copies.clear();
            return dropSession();
        }
        // The first failed copy gives the reason, with EIO, and nothing is written.
        for (const auto& copy : copies)
            if (copy->failed()) return fail(EIO, copy->problem());

        std::vector<OutputPicture> pictures;
        // Pictures are read from the same buffers, in the order of wanted, once every copy has
        // finished.
        for (const WaylandOutput* shown : wanted) pictures.push_back(placedPicture(buffers_[shown->global], *shown));
        return writeDesktop(pictures, to, canvas_, staging_);
    }

    bool offered() {
        std::lock_guard lock(lock_);
        return connected() && session_->screencopy() != nullptr;
    }

private:
    // A missing or unusable session is dropped together with its buffers, and a new connection is
    // tried. When that fails, session_ stays null, so the next call tries again.
    bool connected() {
        if (session_ && session_->usable()) return true;
        dropSession();
        session_ = WaylandSession::connect(captureTimeout());
        return session_ != nullptr;
    }

    // Buffers belong to the connection: they go with it.
    bool dropSession() {
        // Always returns false, so a failing path can end with return dropSession().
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

// A function-local static, built on first use. Its construction is thread-safe under C++11, and
// screencopySource and screencopyOffered share it.
ScreencopySource& theSource() {
    static ScreencopySource source;
    return source;
}

} // namespace

ScreenSource& screencopySource() { return theSource(); }

bool screencopyOffered() { return theSource().offered(); }

} // namespace kzlib
