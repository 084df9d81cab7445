#include "image/screen_capture.h"
#include "cmlib/env/module_environment.h"
#include "image/picture.h"
#include "image/workspace.h"
#include "kzlib/kzlib.h"
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace glasspane::image {

namespace {

// A BMP file's pixels start 54 bytes in (a palette adds a multiple of 4):
// two bytes ahead of the file keep them 4-byte aligned, as pixels of 32
// bits want to be.
constexpr size_t kLead = 2;

constexpr uint32_t kDefaultCaptureTimeoutSeconds = 10;
constexpr uint32_t kLongestCaptureTimeoutSeconds = 600;

void* ReserveCapture(void* buffer, size_t bytes) {
    ByteBuffer& into = *static_cast<ByteBuffer*>(buffer);
    into.clear();
    try {
        return into.Extend(kLead + bytes) + kLead;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Lets the picture use the BMP a capture left in workspace.capture.
bool AdoptCapture(bool captured, Picture& picture, Workspace& workspace) {
    if (!captured) {
        if (errno == 0) errno = EIO;
        return false;
    }
    if (!picture.AdoptBmp(workspace.capture.data() + kLead, workspace.capture.size() - kLead)) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool CaptureScreen(Picture& picture, Workspace& workspace, std::string_view output) {
    errno = 0;
    const std::string name(output);
    return AdoptCapture(SaveScreenToMemory(name.c_str(), ReserveCapture, &workspace.capture) != 0, picture, workspace);
}

bool CaptureWindow(Picture& picture, Workspace& workspace, uint32_t window) {
    errno = 0;
    return AdoptCapture(SaveDIBFromHWNDToMemory(window, ReserveCapture, &workspace.capture) != 0, picture, workspace);
}

std::string CaptureFailureText(int error) {
    const std::string reason = kzCaptureFailure();
    return reason.empty() ? std::strerror(error) : reason;
}

std::string ApplyCaptureSourceSetting() {
    using namespace platform::registry;
    std::string wanted = "auto";
    uint32_t seconds = kDefaultCaptureTimeoutSeconds;
    if (const auto key = Key::Open(Hive::LocalMachine, cmlib::kProductKey, Access::Read)) {
        if (const auto value = key->Query("CaptureSource")) wanted = value->AsText();
        if (const auto value = key->Query("CaptureTimeout"))
            seconds = std::clamp<uint32_t>(value->AsDword().value_or(seconds), 1, kLongestCaptureTimeoutSeconds);
    }
    kzSetCaptureTimeout(seconds * 1000);
    std::string line;
    if (!kzSetCaptureSource(wanted.c_str())) {
        line = "CaptureSource: " + std::string(kzCaptureFailure()) + "; ";
        kzSetCaptureSource("auto");
        wanted = "auto";
    }
    const char* source = kzCaptureSourceName();
    line += "screen captures through " + std::string(source ? source : "nothing") +
            (wanted == "auto" ? " (chosen for this session)" : " (as CaptureSource says)");
    return line;
}

} // namespace glasspane::image
