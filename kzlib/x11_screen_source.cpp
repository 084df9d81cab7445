// The X server's screen: its root window read in place, the whole of it or
// one RandR monitor's rectangle.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "kzlib/capture_failure.h"
#include "kzlib/dc_capture.h"
#include "kzlib/device_context.h"
#include "kzlib/screen_source.h"
#include "kzlib/x11_monitors.h"

namespace kzlib {
namespace {

class X11Source final : public ScreenSource {
public:
    const char* name() const override { return "x11"; }

    bool save(std::string_view output, const Destination& to) override {
        // A connection found broken is made again at once: the server may be
        // back already, and if not, the reason is that there is none.
        if (saveOnce(output, to)) return true;
        if (errno != ECONNRESET) return false;
        clearFailure();
        return saveOnce(output, to);
    }

private:
    bool saveOnce(std::string_view output, const Destination& to) {
        const DCHandle dc(kzGetDC(0));
        if (!dc) {
            if (failureReason().empty()) return fail(errno, "no X display can be reached at " + displayName());
            return false;
        }
        if (output.empty()) return saveRectangle(dc.get(), 0, 0, dc->width, dc->height, to) != 0;
        std::vector<X11Monitor> monitors;
        if (!x11Monitors(*dc->display, dc->root, monitors)) return false;
        for (const X11Monitor& monitor : monitors)
            if (monitor.name == output)
                return saveRectangle(dc.get(), monitor.x, monitor.y, monitor.width, monitor.height, to) != 0;
        return fail(ENODEV, "the X display has no output named \"" + std::string(output) + "\"");
    }
};

} // namespace

ScreenSource& x11Source() {
    static X11Source source;
    return source;
}

} // namespace kzlib
