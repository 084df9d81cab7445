/*
 * Finds the focused window under sway by asking its socket (from SWAYSOCK) for the layout tree
 * within one deadline and searching the JSON depth first. A focused Xwayland window comes back as
 * its X11 window id; any other focused view as its output's name and its rectangle relative to
 * that output, in the output's pixels.
 */
#include "kzint/app/sway_focus.h"
#include "platform/unique_fd.h"

#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kzint {

namespace {

constexpr char kMagic[6] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
// A desktop's tree is some kilobytes; a bound, so a stray peer can't make us
// hold more.
constexpr uint32_t kMaxReplyBytes = 16u << 20;
// The magic, then a 32-bit payload length and a 32-bit message type, both in native byte order.
constexpr size_t kHeaderBytes = sizeof kMagic + 8;

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes before the deadline.
bool ReadAll(int fd, char* into, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        // Each poll waits only for what is left of the one deadline shared by header and body, so
        // a slow trickle of bytes still ends on time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&watched, 1, int(left)) != 1) return false;
        const ssize_t got = ::recv(fd, into, n, 0);
        if (got <= 0) return false;
        into += got;
        n -= size_t(got);
    }
    return true;
}

std::optional<std::string> AskTree(int timeoutMs) {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return std::nullopt;
    std::strcpy(address.sun_path, path);
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    // A get-tree request has no payload: its length field stays zero and only the type is set.
    char request[kHeaderBytes] = {};
    std::memcpy(request, kMagic, sizeof kMagic);
    const uint32_t type = kGetTree;
    std::memcpy(request + sizeof kMagic + 4, &type, 4);
    if (::send(fd.get(), request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char header[kHeaderBytes];
    uint32_t length = 0;
    if (!ReadAll(fd.get(), header, sizeof header, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    std::memcpy(&length, header + sizeof kMagic, 4);
    // A reply over the bound is refused before any memory is reserved for it.
    if (length > kMaxReplyBytes) return std::nullopt;
    std::string reply(length, '\0');
    if (!ReadAll(fd.get(), reply.data(), length, deadline)) return std::nullopt;
    return reply;
}

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

Rect RectOf(const QJsonObject& node) {
    const QJsonObject r = node.value("rect").toObject();
    return {r.value("x").toDouble(), r.value("y").toDouble(), r.value("width").toDouble(),
            r.value("height").toDouble()};
}

// Depth first, remembering the output each node lies on.
std::optional<SwayFocus> Find(const QJsonObject& node, const QJsonObject& output, int depth) {
    // sway's trees are a few levels deep; a bound against a hostile one.
    if (depth > 64) return std::nullopt;
    // An output node becomes the output for its subtree; other nodes pass on the one above them.
    const QJsonObject& on = node.value("type").toString() == "output" ? node : output;
    // Only a focused node with a shell field ends the search; other focused nodes are searched
    // through.
    if (node.value("focused").toBool() && node.contains("shell")) {
        SwayFocus focus;
        if (node.value("shell").toString() == "xwayland") {
            focus.x11Window = uint32_t(node.value("window").toDouble());
            return focus;
        }
        const Rect window = RectOf(node), place = RectOf(on);
        const double scale = on.value("scale").toDouble(1.0);
        focus.output = on.value("name").toString().toStdString();
        // Rectangles are scaled from logical units: a window at x 1970 on an output at x 1920 with
        // scale 2 gives x 100, and width 800 gives 1600.
        focus.x = int(std::lround((window.x - place.x) * scale));
        focus.y = int(std::lround((window.y - place.y) * scale));
        focus.width = int(std::lround(window.width * scale));
        focus.height = int(std::lround(window.height * scale));
        return focus;
    }
    // Tiled children are searched before floating ones, and the first focused view found wins.
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(children).toArray())
            if (auto found = Find(child.toObject(), on, depth + 1)) return found;
    return std::nullopt;
}

} // namespace

std::optional<SwayFocus> FocusedWindowInTree(std::string_view treeJson) {
    const QJsonDocument tree =
        QJsonDocument::fromJson(QByteArray::fromRawData(treeJson.data(), qsizetype(treeJson.size())));
    if (!tree.isObject()) return std::nullopt;
    auto focus = Find(tree.object(), {}, 0);
    // A native view without an output name or with a non-positive size is dropped; a result with a
    // nonzero X11 id is kept as it is.
    if (focus && focus->x11Window == 0 && (focus->output.empty() || focus->width <= 0 || focus->height <= 0))
        return std::nullopt;
    return focus;
}

std::optional<SwayFocus> FocusedSwayWindow(int timeoutMs) {
    auto tree = AskTree(timeoutMs);
    // No socket, a failed connect, a timeout or a bad reply all give nullopt.
    return tree ? FocusedWindowInTree(*tree) : std::nullopt;
}

} // namespace kzint
