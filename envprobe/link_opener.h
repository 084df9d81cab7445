#pragma once
#include <string>

namespace envprobe {

enum class LinkOpening {
    Opened,    // a browser took it (or still starts)
    NoBrowser, // the desktop's opener runs but has no browser to use
    Failed,    // no opener, or it failed
};

// Opens the address with the desktop's opener (xdg-open) and says how that
// went. An opener still running after waitMs has become, or waits for, the
// browser: it is left to run and counts as opened.
LinkOpening OpenWithDesktop(const std::string& address, int waitMs = 5000);

} // namespace envprobe
