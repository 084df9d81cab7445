#include "platform/named_event.h"
#include "platform/abstract_socket.h"
#include "platform/listening_sockets.h"

#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr std::string_view kPrefix = "glasspane/";
// sun_path holds 108 bytes; an abstract name spends the first on its NUL.
constexpr size_t kMaxNameBytes = sizeof(sockaddr_un{}.sun_path) - 1;
// A well-behaved peer sends its byte at once, and a well-behaved owner accepts
// at once; don't let a stalled one block the other long.
constexpr int kPeerByteTimeoutMs = 1000;
// A name in use whose holder can't be reached yet (bound, not yet listening)
// is looked at again this often, this many times apart.
constexpr int kHolderChecks = 50;
constexpr useconds_t kHolderRetryUs = 20000;

uint64_t Fnv1a(std::string_view text) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// This user's part of the abstract namespace.
std::string UserPrefix() { return std::string(kPrefix) + std::to_string(::geteuid()) + "/"; }

UniqueFd Connect(std::string_view name, int* errorCode) {
    UniqueFd fd = ConnectAbstract(NamedEvent::SocketName(name), SOCK_STREAM, kPeerByteTimeoutMs);
    if (!fd && errorCode) *errorCode = errno;
    return fd;
}

bool PeerIsTrusted(int fd) { return PeerRunsAs(fd, ::geteuid()) || PeerRunsAs(fd, 0); }

// Connects to whoever holds the address and closes again without sending
// anything, which leaves the holder's event alone.
std::optional<NamedEvent::Holder> CheckHolder(const sockaddr_un& addr, socklen_t len) {
    // Non-blocking: a holder that never accepts must not stall the check.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) return std::nullopt;
    return PeerOf(fd.get());
}

} // namespace

std::string NamedEvent::SocketName(std::string_view name) {
    std::string full = UserPrefix() + std::string(name);
    if (full.size() <= kMaxNameBytes) return full;
    char hash[24];
    std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    full.resize(kMaxNameBytes - std::strlen(hash));
    return full + hash;
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, ResetMode mode, Status* status, int* errorCode,
                                               Holder* holder) {
    auto fail = [&](Status s, int err) -> std::unique_ptr<NamedEvent> {
        if (status) *status = s;
        if (errorCode) *errorCode = err;
        return nullptr;
    };
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(Status::Failed, errno);
    sockaddr_un addr;
    const socklen_t len = AbstractSocketAddress(SocketName(name), addr);
    for (int attempt = 0;; ++attempt) {
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0) break;
        if (errno != EADDRINUSE) return fail(Status::Failed, errno);
        if (const auto found = CheckHolder(addr, len)) {
            if (holder) *holder = *found;
            // Only a copy of this user's own is a running event; taking
            // anyone else's name for one would keep us from starting unseen.
            if (found->uid == ::geteuid()) return fail(Status::AlreadyExists, EADDRINUSE);
            return fail(Status::HeldByOtherUser, EADDRINUSE);
        }
        // Bound but not listening yet, or gone meanwhile: look again. A copy
        // of ours listens at once; a name still bound and silent after all
        // the checks is someone else's.
        if (attempt == kHolderChecks) return fail(Status::HeldByOtherUser, EADDRINUSE);
        ::usleep(kHolderRetryUs);
    }
    if (::listen(fd.get(), 16) != 0) return fail(Status::Failed, errno);
    if (status) *status = Status::Created;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(fd), mode));
}

NamedEvent::NamedEvent(UniqueFd listener, ResetMode mode) : listener_(std::move(listener)), state_(mode) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

NamedEvent::~NamedEvent() {
    stop_.Set();
    if (acceptor_.joinable()) acceptor_.join();
}

void NamedEvent::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{stop_.WaitFd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer || !PeerIsTrusted(peer.get())) continue;
        pollfd in{peer.get(), POLLIN, 0};
        char byte;
        if (::poll(&in, 1, kPeerByteTimeoutMs) == 1 && ::recv(peer.get(), &byte, 1, 0) == 1) state_.Set();
    }
}

bool SetNamedEvent(std::string_view name, int* errorCode, NamedEvent::Holder* holder) {
    UniqueFd fd = Connect(name, errorCode);
    if (!fd) return false;
    const auto found = PeerOf(fd.get());
    if (found && holder) *holder = *found;
    // A stop request goes to this user's own copy only.
    if (!found || found->uid != ::geteuid()) {
        if (errorCode) *errorCode = EACCES;
        return false;
    }
    const char byte = 1;
    if (::send(fd.get(), &byte, 1, MSG_NOSIGNAL) != 1) {
        if (errorCode) *errorCode = errno;
        return false;
    }
    return true;
}

bool NamedEventExists(std::string_view name) { return bool(Connect(name, nullptr)); }

std::vector<std::string> ListNamedEvents(std::string_view prefix) {
    const std::string userPrefix = UserPrefix();
    const std::string wanted = userPrefix + std::string(prefix);
    std::vector<std::string> names;
    for (const std::string& socketName : ListeningAbstractSocketNames())
        if (socketName.starts_with(wanted)) names.push_back(socketName.substr(userPrefix.size()));
    return names;
}

} // namespace platform
