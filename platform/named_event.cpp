#include "platform/named_event.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr std::string_view kPrefix = "glasspane/";
// sun_path holds 108 bytes; an abstract name spends the first on its NUL.
constexpr size_t kMaxNameBytes = sizeof(sockaddr_un{}.sun_path) - 1;
// A well-behaved peer sends its byte at once; don't let a stalled one block others long.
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

socklen_t FillAddress(sockaddr_un& addr, const std::string& socketName) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, socketName.data(), socketName.size());
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
}

UniqueFd Connect(std::string_view name, int* errorCode) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        if (errorCode) *errorCode = errno;
        return {};
    }
    sockaddr_un addr;
    socklen_t len = FillAddress(addr, NamedEvent::SocketName(name));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        if (errorCode) *errorCode = errno;
        return {};
    }
    return fd;
}

bool PeerIsTrusted(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid() || cred.uid == 0;
}

enum class Holder { Trusted, Stranger, Unknown };

// Connects to whoever holds the address and closes again without sending
// anything, which leaves the holder's event alone.
Holder CheckHolder(const sockaddr_un& addr, socklen_t len) {
    // Non-blocking: a holder that never accepts must not stall the check.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0)
        return Holder::Unknown;
    return PeerIsTrusted(fd.get()) ? Holder::Trusted : Holder::Stranger;
}

} // namespace

std::string NamedEvent::SocketName(std::string_view name) {
    std::string full = std::string(kPrefix) + std::string(name);
    if (full.size() <= kMaxNameBytes) return full;
    char hash[24];
    std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    full.resize(kMaxNameBytes - std::strlen(hash));
    return full + hash;
}

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, ResetMode mode,
                                               Status* status, int* errorCode) {
    auto fail = [&](Status s, int err) -> std::unique_ptr<NamedEvent> {
        if (status) *status = s;
        if (errorCode) *errorCode = err;
        return nullptr;
    };
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(Status::Failed, errno);
    sockaddr_un addr;
    socklen_t len = FillAddress(addr, SocketName(name));
    for (int attempt = 0;; ++attempt) {
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0) break;
        if (errno != EADDRINUSE) return fail(Status::Failed, errno);
        // Abstract names are open to every user: a name held by a stranger is
        // not our event, and taking it for ours would keep us from starting.
        const Holder holder = CheckHolder(addr, len);
        if (holder == Holder::Trusted) return fail(Status::AlreadyExists, EADDRINUSE);
        if (holder == Holder::Stranger || attempt == kHolderChecks) return fail(Status::Failed, EACCES);
        // Bound but not listening yet, or gone meanwhile: look again.
        ::usleep(kHolderRetryUs);
    }
    if (::listen(fd.get(), 16) != 0) return fail(Status::Failed, errno);
    if (status) *status = Status::Created;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(fd), mode));
}

NamedEvent::NamedEvent(UniqueFd listener, ResetMode mode)
    : listener_(std::move(listener)), state_(mode) {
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
        if (::poll(&in, 1, kPeerByteTimeoutMs) == 1 && ::recv(peer.get(), &byte, 1, 0) == 1)
            state_.Set();
    }
}

bool SetNamedEvent(std::string_view name, int* errorCode) {
    UniqueFd fd = Connect(name, errorCode);
    if (!fd) return false;
    const char byte = 1;
    if (::send(fd.get(), &byte, 1, MSG_NOSIGNAL) != 1) {
        if (errorCode) *errorCode = errno;
        return false;
    }
    return true;
}

bool NamedEventExists(std::string_view name) {
    return bool(Connect(name, nullptr));
}

} // namespace platform
