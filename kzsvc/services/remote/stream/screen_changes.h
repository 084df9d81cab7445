#pragma once
#include <string>

// What tells the stream that the screen changed, so that a still screen costs
// neither captures nor encodes: the X server's DAMAGE or the Wayland
// compositor's screen-copy damage.
namespace glasspane::image {
class Picture;
class Workspace;
} // namespace glasspane::image

namespace kzsvc {

class screen_changes {
public:
    virtual ~screen_changes() = default;

    // Changes are reported; false while Lost() as well, and when the server
    // cannot report them (then the screen is polled).
    virtual bool Available() const noexcept = 0;
    // No connection, or it broke: another one is needed.
    virtual bool Lost() const noexcept = 0;
    // Readable when a change may have been reported.
    virtual int Descriptor() const noexcept = 0;
    // The longest the watcher may go unasked, in milliseconds (-1: no limit).
    virtual int LongestWaitMs() const noexcept { return -1; }
    // Reads what arrived; true when the screen changed since the last capture.
    virtual bool TakeChanges() = 0;
    // The screen for a frame; a change made during it is reported again.
    // False with errno set (EAGAIN: no picture yet, not a failure).
    virtual bool Capture(glasspane::image::Picture& picture, glasspane::image::Workspace& workspace) = 0;
    // What reports the changes, or why none are (for the log).
    virtual std::string Way() const = 0;
};

} // namespace kzsvc
