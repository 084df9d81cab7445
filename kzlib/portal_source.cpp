// The desktop portal's Screenshot call on the session bus: asked not to
// prompt for the screen, or to let the user pick a window in the desktop's own
// dialog. The portal writes the picture to a file of its own choosing; it is
// read and removed at once, so that no copy of the screen stays behind.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kzlib/capture_failure.h"
#include "kzlib/frame_writer.h"
#include "kzlib/screen_source.h"

namespace kzlib {
namespace {

// 512 << 20 bytes, that is 512 MiB: a larger picture file is refused before anything is read.
constexpr std::size_t kMaxPictureFileBytes = std::size_t{512} << 20;
// At this bound a decoded BGRA picture takes 16384 × 16384 × 4 bytes, or 1 GiB.
constexpr uint32_t kMaxPictureSide = 16384;
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// A connection from dbus_bus_get_private has to be closed before its last reference is dropped, so
// the deleter does both, in that order.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const noexcept {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
struct MessageUnref {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Holds a DBusError that is initialised on construction and freed on destruction, whether or not a
// call ever set it.
class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &error_; }
    bool set() const { return dbus_error_is_set(&error_); }
    // When the error carries no message, a fixed text stands in, so callers can always append it
    // to a reason.
    std::string text() const { return error_.message ? error_.message : "unknown error"; }

private:
    DBusError error_;
};

// Appends one a{sv} entry: the key as a string, then a variant whose signature is the single type
// code. For DBUS_TYPE_BOOLEAN that signature is "b".
void appendEntry(DBusMessageIter& dict, const char* key, int type, const void* value) {
    const char signature[2] = {static_cast<char>(type), 0};
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

// The "uri" of a Response's results, "" when there is none.
std::string uriOf(DBusMessageIter& results) {
    // Results that are not an array give "". Entries whose key is not "uri" are skipped. A "uri"
    // whose variant holds anything other than a string ends the search with "".
    if (dbus_message_iter_get_arg_type(&results) != DBUS_TYPE_ARRAY) return {};
    DBusMessageIter entries;
    dbus_message_iter_recurse(&results, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // dbus_message_iter_next returns false when no value follows the key, so such an entry is
        // skipped like one with another key.
        if (!dbus_message_iter_next(&entry) || std::string(key) != "uri") continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return {};
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&variant, &uri);
        return uri;
    }
    return {};
}

// A file: URI's path with %XX escapes undone; "" for anything else.
std::string pathOf(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.rfind(scheme, 0) != 0) return {};
    std::string path;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

// Reads the picture file and removes it before anything else can fail.
bool takePictureFile(const std::string& path, std::vector<uint8_t>& bytes) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. The name is unlinked right
    // after a successful open, and the descriptor keeps the data readable, so no later failure can
    // leave the picture on disk.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(errno, "the portal's picture file " + path + " cannot be read");
    unlink(path.c_str());
    struct stat status {};
    // Only a regular file within kMaxPictureFileBytes is read, and its fstat size sizes the buffer
    // once.
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<std::size_t>(status.st_size) <= kMaxPictureFileBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        // read may return fewer bytes than asked, so the loop continues until the buffer is full.
        // EINTR retries the read. A return of 0 (the file is shorter than fstat said) or any other
        // error ends with failure.
        while (ok && done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += static_cast<std::size_t>(got);
        }
    }
    close(fd);
    return ok ? true : fail(EIO, "the portal's picture file " + path + " is not a readable picture");
}

// Decodes with libpng's simplified API and asks for BGRA output. Row stride 0 means packed rows,
// so the frame's stride is width × 4, for example 7680 bytes for a width of 1920. The frame points
// into pixels, which must outlive it.
bool decodePng(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, FrameView& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(EIO, "the portal's picture is not a PNG file");
    // The size is checked before pixels is resized, so the allocation never exceeds what
    // kMaxPictureSide allows.
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
        png_image_free(&image);
        return fail(EOVERFLOW, "the portal's picture has an unusable size");
    }
    image.format = PNG_FORMAT_BGRA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(EIO, "the portal's picture cannot be decoded");
    }
    frame = {pixels.data(), image.width, image.height, std::size_t{image.width} * 4};
    return true;
}

// Used as one process-wide instance. lock_ serialises captures, so the buffers file_, pixels_ and
// staging_ and the counter requests_ are reused by one capture at a time.
class PortalSource final : public ScreenSource {
public:
    const char* name() const override { return "portal"; }

    bool save(std::string_view output, const Destination& to) override {
        // The portal offers no per-output capture, so naming an output fails at once.
        if (!output.empty()) return fail(ENOTSUP, "the desktop portal captures only the whole desktop, not one output");
        return capture(Ask::Screen, to);
    }

    // The desktop's dialog, where the user picks a window (or an area, or
    // the screen: the desktop decides what it offers).
    bool savePicked(const Destination& to) { return capture(Ask::Pick, to); }

private:
    enum class Ask { Screen, Pick };

    // The steps run in a fixed order: ask the portal for a file path, read and remove that file,
    // decode it, write the frame. The first step that fails ends the capture.
    bool capture(Ask ask, const Destination& to) {
        std::lock_guard lock(lock_);
        std::string path;
        if (!askPortal(ask, path) || !takePictureFile(path, file_)) return false;
        FrameView frame;
        if (!decodePng(file_, pixels_, frame)) return false;
        return writeFrame(frame, to, staging_);
    }

    // Opens a private session-bus connection for this one request, which closes when the function
    // returns. It subscribes to the request's Response signal, calls Screenshot, then waits for
    // that signal until the deadline and returns the picture file's path.
    bool askPortal(Ask ask, std::string& path) {
        // A person choosing in a dialog needs longer than a program answering.
        const auto waited = ask == Ask::Pick ? interactiveCaptureTimeout() : captureTimeout();
        const auto deadline = std::chrono::steady_clock::now() + waited;
        BusError error;
        Connection bus(dbus_bus_get_private(DBUS_BUS_SESSION, error.get()));
        if (!bus) return fail(ENXIO, "no session bus for the desktop portal: " + error.text());
        dbus_connection_set_exit_on_disconnect(bus.get(), false);
        // The portal answers on a request object whose path we can name
        // beforehand, so that its answer cannot come before we listen.
        std::string sender = dbus_bus_get_unique_name(bus.get()) + 1;
        for (char& c : sender)
            if (c == '.') c = '_';
        // The token combines the process id with a counter that is incremented under lock_, so no
        // two requests from this process share a request path.
        const std::string token = "glasspane" + std::to_string(getpid()) + "_" + std::to_string(++requests_);
        const std::string requestPath = std::string(kPortalPath) + "/request/" + sender + "/" + token;
        const std::string rule =
            "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + requestPath + "'";
        // The match rule is registered before Screenshot is called, so a Response sent right after
        // the call is not missed.
        dbus_bus_add_match(bus.get(), rule.c_str(), error.get());
        if (error.set()) return fail(EIO, "the session bus refused to pass on the portal's answer: " + error.text());

        Message call(
            dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot"));
        DBusMessageIter arguments, options;
        dbus_message_iter_init_append(call.get(), &arguments);
        // The parent window identifier is empty. The options dictionary carries handle_token,
        // which places the request at requestPath, along with modal false and interactive true
        // only for Ask::Pick.
        const char* parent = "";
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &parent);
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options);
        const char* tokenText = token.c_str();
        const dbus_bool_t no = false;
        const dbus_bool_t interactive = ask == Ask::Pick;
        appendEntry(options, "handle_token", DBUS_TYPE_STRING, &tokenText);
        appendEntry(options, "modal", DBUS_TYPE_BOOLEAN, &no);
        appendEntry(options, "interactive", DBUS_TYPE_BOOLEAN, &interactive);
        dbus_message_iter_close_container(&arguments, &options);
        // Blocks until the call's reply or the deadline. The reply's request handle is not read,
        // because the path was fixed in advance; the picture arrives later in the Response signal.
        Message reply(
            dbus_connection_send_with_reply_and_block(bus.get(), call.get(), millisecondsUntil(deadline), error.get()));
        if (!reply) return fail(ENXIO, "the desktop portal's Screenshot cannot be used: " + error.text());

        // Each pass waits up to the remaining time for bus traffic, then drains every queued
        // message, skipping any that is not the Response for this requestPath.
        while (true) {
            const int left = millisecondsUntil(deadline);
            if (left <= 0) {
                if (ask == Ask::Pick)
                    return fail(ETIMEDOUT, "no window was picked in the desktop's screenshot dialog within " +
                                               std::to_string(waited.count() / 1000) + " s");
                return fail(ETIMEDOUT, "the desktop portal did not answer in time");
            }
            if (!dbus_connection_read_write(bus.get(), left))
                return fail(EIO, "the session bus closed before the desktop portal answered");
            while (Message message{dbus_connection_pop_message(bus.get())}) {
                if (!dbus_message_is_signal(message.get(), "org.freedesktop.portal.Request", "Response") ||
                    requestPath != dbus_message_get_path(message.get()))
                    continue;
                DBusMessageIter answer;
                // Response codes are 0 for success, 1 for cancelled and anything else for failure.
                // The default of 2 makes a signal without a leading uint32 count as a failure.
                uint32_t response = 2;
                if (dbus_message_iter_init(message.get(), &answer) &&
                    dbus_message_iter_get_arg_type(&answer) == DBUS_TYPE_UINT32) {
                    dbus_message_iter_get_basic(&answer, &response);
                    dbus_message_iter_next(&answer);
                }
                if (response == 1 && ask == Ask::Pick)
                    return fail(ECANCELED,
                                "the screenshot was cancelled in the desktop's dialog, or the desktop "
                                "refused it to this program");
                if (response == 1) return fail(EACCES, "the desktop portal refused the screenshot (no permission)");
                if (response != 0 && ask == Ask::Pick)
                    return fail(EIO,
                                "the desktop portal could not let a window be picked (its backend may offer no "
                                "screenshot dialog: bind the key to the whole screen instead)");
                if (response != 0) return fail(EIO, "the desktop portal could not take the screenshot");
                // After the response code, answer points at the results dictionary. A missing
                // "uri" or a non-file URI gives an empty path and a failure.
                path = pathOf(uriOf(answer));
                if (path.empty()) return fail(EIO, "the desktop portal named no picture file");
                return true;
            }
        }
    }

    // Rounded up and clamped at 0: 0.3 ms left gives 1, and a deadline already passed gives 0.
    static int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
        // Rounded up: a wait never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    }

    std::mutex lock_;
    unsigned requests_ = 0;
    std::vector<uint8_t> file_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> staging_;
};

// A function-local static, built on first use and kept for the process, so savePickedWindow and
// portalSource share one lock and one request counter.
PortalSource& thePortal() {
    static PortalSource source;
    return source;
}

} // namespace

ScreenSource& portalSource() { return thePortal(); }

// Always uses the portal, whatever chosenSource would pick, since only the portal offers a dialog
// for picking.
bool savePickedWindow(const Destination& to) { return thePortal().savePicked(to); }

} // namespace kzlib
