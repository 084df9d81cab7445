/*
 * Captures screenshots and delivers them. TakeSnapshot and TakeActiveWindowSnapshot capture a
 * window or the screen and report capture failures themselves. They then hand the picture to
 * DeliverSnapshot, which loads the hook settings, resolves Route::Default through the saved
 * destination, and calls ToFile, ToPrinter or ToClipboard. Each delivery that arrives is announced
 * to the host as a kzhook_outcome; failures go to ReportFailure. ActionOfHotKey turns a hot key's
 * atom and modifier word into a label and a route. errno is cleared before captures and saves, so
 * a failure's cause can be read afterwards, falling back to EIO when nothing set it.
 */
#include "kzhook/snapshot.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/clipboard.h"
#include "image/screen_capture.h"
#include "kzhook/capture.h"
#include "kzhook/destinations.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hot_keys.h"
#include "kzhook/user_messages.h"
#include "kzint/x11/reply_deadline.h"
#include "platform/process.h"

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kzhook {

namespace {

// The atom's name; nullopt (errno ETIMEDOUT) when the X server did not answer.
std::optional<std::string> AtomName(uint32_t atom) {
    const auto x = SharedDisplay();
    // Without a display, nullopt means a timeout; any other reason gives an empty name, which
    // matches no hot key.
    if (!x) return errno == ETIMEDOUT ? std::nullopt : std::optional<std::string>(std::string());
    const auto reply = kzint::x11::AwaitReply<xcb_get_atom_name_reply_t>(*x, xcb_get_atom_name(x->Get(), atom));
    // A connection that stopped being usable during the wait counts as a timeout, even if a reply
    // came.
    if (!x->Usable()) {
        errno = ETIMEDOUT;
        return std::nullopt;
    }
    // A failed look-up gives an empty name, so the caller's label stays "Snapshot".
    if (!reply) return std::string();
    return std::string(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
}

} // namespace

HotKeyAction ActionOfModifiers(uint32_t modifiers, std::string label) {
    HotKeyAction action;
    action.activeWindow = modifiers & kModAlt;
    // Shift takes precedence over Control, so Shift+Ctrl prints, Ctrl alone saves to a file, and
    // neither follows the saved destination.
    action.route = modifiers & kModShift ? Route::Printer : modifiers & kModControl ? Route::File : Route::Default;
    action.label = std::move(label);
    return action;
}

std::optional<HotKeyAction> ActionOfHotKey(uint32_t hotKeyId, uint32_t keyWord) {
    // Only the low 16 bits of the key word hold modifiers.
    uint32_t modifiers = keyWord & 0xFFFF;
    const std::optional<std::string> name = AtomName(hotKeyId);
    if (!name) return std::nullopt;
    std::string label = "Snapshot";
    for (const HotKey& key : kHotKeys)
        if (key.atomName == *name) label = std::string(key.ShortName());
    return ActionOfModifiers(modifiers, std::move(label));
}

namespace {

// File and any value not listed go to a file.
Route RouteOf(Destination destination) {
    switch (destination) {
    case Destination::Printer: return Route::Printer;
    case Destination::Clipboard: return Route::Clipboard;
    case Destination::File: break;
    }
    return Route::File;
}

std::string Text(uint32_t id) { return Texts().StringOr(id); }

void AnnounceText(int destination, uint32_t titleId, const std::string& text) {
    const std::string title = Text(titleId);
    // Zero size and null pixels mark an announcement that carries text only.
    kzhook_outcome outcome{destination, title.c_str(), text.c_str(), 0, 0, 0, nullptr};
    Announce(outcome);
}

bool ToFile(const glasspane::image::Picture& picture, const HookSettings& settings, std::string_view label) {
    // Cleared so a non-zero errno after a failed save comes from SaveToFile; EIO stands in when
    // nothing set it.
    errno = 0;
    if (auto path = SaveToFile(picture, settings, label)) {
        AnnounceText(KZHOOK_TO_FILE, ids::kSavedTitle, FillPlaces(Text(ids::kSavedText), {*path}));
        return true;
    }
    // A hot key gives no other sign: without this the picture would be lost
    // without a word.
    ReportFailure(
        FillPlaces(Text(ids::kSaveFailed), {settings.TargetFolder(), cmlib::SystemErrorText(errno ? errno : EIO)}));
    return false;
}

bool ToPrinter(const glasspane::image::Picture& picture, const HookSettings& settings, std::string_view label) {
    const PrintResult printed = PrintPicture(picture, settings, label);
    switch (printed.status) {
    case PrintResult::Printed: {
        // The success text differs for a print file and a printer; `where` names whichever was
        // used.
        const bool toFile = !settings.PrintFilePath().empty();
        AnnounceText(KZHOOK_TO_PRINTER, ids::kPrintedTitle,
                     FillPlaces(Text(toFile ? ids::kPrintedToFileText : ids::kPrintedText), {printed.where}));
        return true;
    }
    case PrintResult::PrintFileFailed:
        ReportFailure(FillPlaces(Text(ids::kPrintFileFailed), {printed.where, cmlib::SystemErrorText(printed.error)}));
        return false;
    case PrintResult::NoPrinter:
    // A missing printer and a failed print share the same message.
    case PrintResult::Failed: break;
    }
    ReportFailure(Text(ids::kNoPrinter));
    return false;
}

bool ToClipboard(const glasspane::image::Picture& picture) {
    // Converted to RGB32 so the announced bits, bytesPerLine and size describe one known layout
    // for the listener.
    const QImage image = picture.Image().convertToFormat(QImage::Format_RGB32);
    const std::string title = Text(ids::kCopiedTitle);
    const std::string text = FillPlaces(
        Text(ids::kCopiedText), {std::to_string(image.width()) + " \xC3\x97 " + std::to_string(image.height())});
    kzhook_outcome outcome{KZHOOK_TO_CLIPBOARD,       title.c_str(),    text.c_str(), image.width(), image.height(),
                           int(image.bytesPerLine()), image.constBits()};
    // A host that listens serves the clipboard; otherwise this process does,
    // for as long as it runs.
    if (!Announce(outcome)) cmlib::ui::SetClipboardImage(image);
    return true;
}

std::string WindowIdText(uint32_t window) {
    char id[16];
    // Eight upper-case hex digits, zero-padded; 0x1A gives "0000001A".
    std::snprintf(id, sizeof id, "%08X", window);
    return id;
}

} // namespace

bool TakeSnapshot(uint32_t window, Route route, std::string_view label) {
    errno = 0;
    bool noAnswer = false;
    glasspane::image::Picture picture = CaptureWindow(window, &noAnswer);
    if (!picture.IsValid()) {
        const int error = errno ? errno : EIO;
        // A server that gave no answer is reported as such, ahead of any errno.
        if (noAnswer) {
            ReportNoAnswer();
            return false;
        }
        // A server that did not answer can't say whether the window is there.
        if (window != 0 && error != ETIMEDOUT && !WindowExists(window))
            ReportFailure(FillPlaces(Text(ids::kWindowGone), {WindowIdText(window)}));
        else
            ReportCaptureFailure(error);
        return false;
    }
    return DeliverSnapshot(picture, route, label);
}

bool TakeActiveWindowSnapshot(Route route) {
    errno = 0;
    const std::optional<uint32_t> active = ActiveTopLevelWindow();
    if (!active) {
        ReportNoAnswer();
        return false;
    }
    const uint32_t window = *active;
    // A focused X window is captured directly. Outside Wayland, window 0 captures the whole
    // screen, labelled "Screen".
    if (window != 0 || !platform::WaylandDisplay()) return TakeSnapshot(window, route, window ? "Window" : "Screen");
    errno = 0;
    // Under Wayland with no focused X window, the user picks the window.
    const glasspane::image::Picture picture = CapturePickedWindow();
    if (!picture.IsValid()) {
        ReportCaptureFailure(errno ? errno : EIO);
        return false;
    }
    return DeliverSnapshot(picture, route, "Window");
}

void ReportCaptureFailure(int error) {
    ReportFailure(FillPlaces(Text(ids::kCaptureFailed), {glasspane::image::CaptureFailureText(error)}));
}

void ReportNoAnswer() { ReportFailure(FillPlaces(Text(ids::kCaptureFailed), {kzint::x11::NotAnsweringText()})); }

bool DeliverSnapshot(const glasspane::image::Picture& picture, Route route, std::string_view label) {
    HookSettings settings = HookSettings::Load();
    // Default takes the saved destination; File and Default both end in ToFile.
    if (route == Route::Default) route = RouteOf(settings.destination);
    switch (route) {
    case Route::Printer: return ToPrinter(picture, settings, label);
    case Route::Clipboard: return ToClipboard(picture);
    case Route::File:
    case Route::Default: break;
    }
    return ToFile(picture, settings, label);
}

} // namespace kzhook
