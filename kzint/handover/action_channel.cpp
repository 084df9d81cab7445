/*
 * Carries a CaptureAction from a command process to the running tray instance over an abstract
 * UNIX sequenced-packet socket named from ActionChannelName. The sender calls HandOver, which
 * connects, checks that the peer runs as this user, sends the one fixed-size Message that
 * EncodeAction builds, and waits for a single accept byte. The listening side calls
 * ListenForActions, then MayHandOver, ReadAction and Answer on each peer it accepts. Both ends
 * share the Message layout and kMagic. One deadline, taken from the caller's timeout, covers the
 * connect, the send and the answer.
 */
#include "kzint/handover/action_channel.h"
#include "cmlib/service/exclusive_name.h"
#include "kzhook/hook_settings.h"
#include "platform/abstract_socket.h"
#include "platform/named_event.h"
#include "platform/registry.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kzint {

namespace {

// Not under the tray instance's base: a stop request that looks for tray
// instances by their names' beginning must not take this for one.
constexpr std::string_view kActionBase = "C3D81F5A07E24b69B4A1E6F0928D7C35-action";
// ReadAction refuses any packet whose first four bytes differ from these.
constexpr char kMagic[4] = {'G', 'P', 'A', '1'};
constexpr char kAccepted = 'A';
constexpr int kDefaultTimeoutMs = 2000;
constexpr uint32_t kMinTimeoutMs = 100;
constexpr uint32_t kMaxTimeoutMs = 60000;

// Sent as raw bytes and accepted only at exactly sizeof(Message), so every field is a single byte
// or a char array, which keeps the layout identical in both processes.
struct Message {
    char magic[4];
    uint8_t target;
    uint8_t to;
    uint8_t outputBytes;
    uint8_t reserved;
    // Bytes past outputBytes stay zero, because the message is value-initialized before it is
    // filled.
    char output[kMaxOutputNameBytes];
};

std::string SocketName() { return platform::NamedEvent::SocketName(ActionChannelName()); }

bool PeerIsSameUser(int fd) { return platform::PeerRunsAs(fd, ::geteuid()); }

bool WaitReadable(int fd, int timeoutMs) {
    pollfd watched{fd, POLLIN, 0};
    int ready;
    // Retried with the full timeout on EINTR; a timeout (0) or any other error gives false.
    while ((ready = ::poll(&watched, 1, timeoutMs)) < 0 && errno == EINTR) {}
    return ready > 0;
}

} // namespace

std::string ActionChannelName() {
    return cmlib::ExclusiveObjectName(kActionBase, cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION);
}

int HandOverTimeoutMs() {
    auto value = platform::registry::ReadDword(platform::registry::Hive::CurrentUser, kzhook::kIntegrationKey,
                                               "HandOverTimeoutMs");
    // A stored 50 becomes 100 and 90000 becomes 60000; with no stored value the result is 2000.
    return value ? int(std::clamp<uint32_t>(*value, kMinTimeoutMs, kMaxTimeoutMs)) : kDefaultTimeoutMs;
}

std::string EncodeAction(const CaptureAction& action) {
    Message message{};
    std::memcpy(message.magic, kMagic, sizeof kMagic);
    message.target = uint8_t(action.target);
    message.to = uint8_t(action.to);
    // Names longer than 64 bytes are cut here; ParseCaptureAction already refuses them.
    message.outputBytes = uint8_t(std::min(action.output.size(), kMaxOutputNameBytes));
    std::memcpy(message.output, action.output.data(), message.outputBytes);
    return std::string(reinterpret_cast<const char*>(&message), sizeof message);
}

HandOverResult HandOver(const CaptureAction& action, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is taken before connecting, so the wait for the answer gets only the time the
    // connect left over.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    platform::UniqueFd fd = platform::ConnectAbstract(SocketName(), SOCK_SEQPACKET, timeoutMs);
    // A full backlog: an instance runs but has not taken the peers before us.
    if (!fd) return errno == EAGAIN ? HandOverResult::NoAnswer : HandOverResult::NoInstance;
    // Another user may hold the name: such a listener hears nothing of ours.
    if (!PeerIsSameUser(fd.get())) return HandOverResult::NoInstance;
    const std::string message = EncodeAction(action);
    if (::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size()))
        return HandOverResult::NoInstance;
    // Rounded up so that 0.4 ms left becomes 1 ms, not 0; a negative remainder is clamped to 0
    // below, and poll then returns at once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    char answer = 0;
    // poll has already reported data, so recv need not wait; recv returns 0 when the peer closed,
    // which also counts as NoAnswer.
    if (!WaitReadable(fd.get(), int(std::max<int64_t>(left.count(), 0))) ||
        ::recv(fd.get(), &answer, 1, MSG_DONTWAIT) != 1)
        return HandOverResult::NoAnswer;
    return answer == kAccepted ? HandOverResult::Accepted : HandOverResult::NoAnswer;
}

platform::UniqueFd ListenForActions(int backlog) {
    // Non-blocking, so that accepting and reading in the tray instance never stall it.
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    const socklen_t length = platform::AbstractSocketAddress(SocketName(), address);
    // bind fails while another process holds the name, so at most one listener exists per name.
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.get(), backlog) != 0)
        return platform::UniqueFd();
    return fd;
}

bool MayHandOver(int peer) { return PeerIsSameUser(peer); }

PeerMessage ReadAction(int peer, CaptureAction& action) {
    Message message{};
    // MSG_TRUNC makes recv return the packet's real length, so a longer packet fails the size
    // check instead of passing cut short; 0 means the peer closed.
    const ssize_t received = ::recv(peer, &message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) return PeerMessage::NotYet;
    // The range checks assume Finder is the last Target and Clipboard the last To; an added enum
    // value needs these bounds moved.
    if (received != ssize_t(sizeof message) || std::memcmp(message.magic, kMagic, sizeof kMagic) != 0 ||
        message.target > uint8_t(CaptureAction::Target::Finder) || message.to > uint8_t(CaptureAction::To::Clipboard) ||
        message.outputBytes > kMaxOutputNameBytes)
        return PeerMessage::None;
    action.target = CaptureAction::Target(message.target);
    action.to = CaptureAction::To(message.to);
    action.output.assign(message.output, message.outputBytes);
    return PeerMessage::Action;
}

// MSG_NOSIGNAL turns a vanished peer into a failed send (false) rather than a SIGPIPE in the tray
// instance.
bool Answer(int peer) { return ::send(peer, &kAccepted, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1; }

} // namespace kzint
