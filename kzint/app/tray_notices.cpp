/*
 * Carries a capture's notice from a copy of the program to the tray instance, over one abstract
 * sequenced-packet socket named per desktop and session. SendTrayNotice connects, checks the
 * listener's user, and sends one packet: a fixed header, the title and text bytes, and, for a
 * picture, a memory-file descriptor holding its RGB32 pixels. TrayNoticeReceiver binds the name
 * and leaves the peers to MessagePeers, which calls ReadPeer; ReadPeer checks every length against
 * the packet and the limits before the handler gets the notice.
 */
#include "kzint/app/tray_notices.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/service/exclusive_name.h"
#include "kzhook/hook_settings.h"
#include "kzint/app/message_peers.h"
#include "platform/abstract_socket.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <unistd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QTimer>

#include <algorithm>
#include <cstring>

namespace kzint {

namespace {

// Not under the tray instance's base: a stop request that looks for tray
// instances by their names' beginning must not take this for one.
constexpr std::string_view kNoticeBase = "C3D81F5A07E24b69B4A1E6F0928D7C35-notice";
// Both ends compare these four bytes first; a packet that starts otherwise is dropped.
constexpr char kMagic[4] = {'G', 'P', 'N', '1'};
// The receiver's buffer has this size, and the sender cuts title and text so that header, title
// and text fit in it.
constexpr size_t kMaxMessageBytes = 8192;
constexpr uint32_t kMaxClipboardMB = 4096;
constexpr uint32_t kMaxNoticeTimeoutMs = 60000;
constexpr uint32_t kMaxNoticePeers = 64;

// Copied byte for byte on both ends: 20 bytes with no padding, and titleBytes + textBytes must
// equal the rest of the packet.
struct Header {
    char magic[4];
    uint32_t titleBytes;
    uint32_t textBytes;
    uint32_t width; // of the picture whose pixels the descriptor holds; 0: none
    uint32_t height;
};

socklen_t AddressOf(sockaddr_un& address) {
    return platform::AbstractSocketAddress(platform::NamedEvent::SocketName(TrayNoticeName()), address);
}

// Accepts a peer running as this process's effective user or as root.
bool PeerIsThisUser(int fd) { return platform::PeerRunsAs(fd, ::geteuid()) || platform::PeerRunsAs(fd, 0); }

// The picture's pixels in a memory file the receiver maps.
platform::UniqueFd PixelFile(const QImage& picture) {
    // Each row goes out as width*4 bytes, leaving out any padding at a QImage line's end, so the
    // file is packed the way PictureFrom reads it; e.g. a 3x2 picture gives 24 bytes. A failed
    // write returns an empty descriptor and closes the file.
    platform::UniqueFd fd(::memfd_create("glasspane-clipboard", MFD_CLOEXEC));
    if (!fd) return fd;
    const size_t rowBytes = size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        if (!platform::WriteAll(fd.get(), picture.constScanLine(y), rowBytes)) return platform::UniqueFd();
    return fd;
}

QImage PictureFrom(int fd, uint32_t width, uint32_t height, size_t maxBytes) {
    // The size is computed in 64 bits and capped before anything is mapped; e.g. 1920x1080 needs
    // 8,294,400 bytes, well under the default 256 MiB. The file must hold at least that many
    // bytes, so the mapping stays inside it.
    const uint64_t bytes = uint64_t(width) * height * 4;
    struct stat status {};
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || bytes > maxBytes || ::fstat(fd, &status) != 0 ||
        uint64_t(status.st_size) < bytes)
        return {};
    void* mapped = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return {};
    // copy() gives the image pixels of its own, so the mapping can be released at once.
    QImage picture =
        QImage(static_cast<const uchar*>(mapped), int(width), int(height), int(width) * 4, QImage::Format_RGB32).copy();
    ::munmap(mapped, size_t(bytes));
    return picture;
}

} // namespace

TrayNoticeLimits TrayNoticeLimits::FromSettings() {
    TrayNoticeLimits limits;
    auto read = [](const char* name) {
        return platform::registry::ReadDword(platform::registry::Hive::CurrentUser, kzhook::kIntegrationKey, name);
    };
    // Values are clamped, never refused: a MaxClipboardMB of 0 gives 1 MiB, one of 5000 gives 4096
    // MiB. An absent value keeps the default.
    if (auto megabytes = read("MaxClipboardMB"))
        limits.maxPictureBytes = size_t(std::clamp<uint32_t>(*megabytes, 1, kMaxClipboardMB)) << 20;
    if (auto timeout = read("NoticeTimeoutMs"))
        limits.peerTimeoutMs = int(std::clamp<uint32_t>(*timeout, 100, kMaxNoticeTimeoutMs));
    if (auto peers = read("NoticePeers")) limits.maxPendingPeers = std::clamp<uint32_t>(*peers, 1, kMaxNoticePeers);
    return limits;
}

std::string TrayNoticeName() {
    return cmlib::ExclusiveObjectName(kNoticeBase, cmlib::EXCL_DESKTOP | cmlib::EXCL_SESSION);
}

TrayNoticeReceiver::TrayNoticeReceiver(Handler handler, TrayNoticeLimits limits)
    : handler_(std::move(handler)), limits_(limits) {
    // If socket, bind or listen fails, peers_ stays null and Listening() is false.
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    const socklen_t length = AddressOf(address);
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd.get(), int(limits_.maxPendingPeers)) != 0)
        return;
    peers_ = std::make_unique<MessagePeers>(
        std::move(fd), PeerIsThisUser, [this](int peer) { return ReadPeer(peer); }, limits_.peerTimeoutMs,
        limits_.maxPendingPeers);
}

TrayNoticeReceiver::~TrayNoticeReceiver() = default;

bool TrayNoticeReceiver::ReadPeer(int fd) {
    char message[kMaxMessageBytes];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    iovec part{message, sizeof message};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // When nothing can be read yet, it returns false; every other outcome returns true, dropped
    // packets included.
    const ssize_t received = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) return false;

    // The descriptor is taken over before any check, so each early return below closes it; a
    // second SCM_RIGHTS entry closes the first.
    platform::UniqueFd pixels;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
            pixels.reset(passed);
        }
    Header head{};
    if (received < ssize_t(sizeof head) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return true;
    std::memcpy(&head, message, sizeof head);
    // The lengths are summed in 64 bits so that no value can wrap past the check; e.g. 100
    // received bytes must carry exactly 80 of title and text.
    if (std::memcmp(head.magic, kMagic, sizeof kMagic) != 0 ||
        uint64_t(head.titleBytes) + head.textBytes != uint64_t(received) - sizeof head)
        return true;
    TrayNotice notice;
    notice.title.assign(message + sizeof head, head.titleBytes);
    notice.text.assign(message + sizeof head + head.titleBytes, head.textBytes);
    // A picture size without a descriptor, or one that PictureFrom refuses, drops the whole
    // notice.
    if (head.width != 0 || head.height != 0) {
        if (!pixels) return true;
        notice.picture = PictureFrom(pixels.get(), head.width, head.height, limits_.maxPictureBytes);
        if (notice.picture.isNull()) return true;
    }
    // The handler runs later on the event loop, outside the read. With this as context, the call
    // is dropped if the receiver is destroyed first.
    QTimer::singleShot(0, this, [this, notice = std::move(notice)] { handler_(notice); });
    return true;
}

bool SendTrayNotice(const TrayNotice& notice) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_un address;
    const socklen_t length = AddressOf(address);
    // Another user may hold the name: such a listener hears nothing of ours.
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || !PeerIsThisUser(fd.get()))
        return false;
    // 8192 - 20 = 8172 bytes of room: the title gets at most 4086 of them, the text whatever the
    // title leaves.
    const size_t room = kMaxMessageBytes - sizeof(Header);
    const std::string title = notice.title.substr(0, room / 2);
    const std::string text = notice.text.substr(0, room - title.size());
    const QImage picture = notice.picture.isNull() ? QImage() : notice.picture.convertToFormat(QImage::Format_RGB32);
    Header head{{kMagic[0], kMagic[1], kMagic[2], kMagic[3]},
                uint32_t(title.size()),
                uint32_t(text.size()),
                uint32_t(picture.width()),
                uint32_t(picture.height())};
    std::string message(reinterpret_cast<const char*>(&head), sizeof head);
    message += title;
    message += text;

    iovec part{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    platform::UniqueFd pixels;
    if (!picture.isNull()) {
        pixels = PixelFile(picture);
        if (!pixels) return false;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        const int passed = pixels.get();
        std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    }
    // A full queue or a receiver that has gone makes sendmsg fail without blocking or SIGPIPE.
    // Only the whole packet's size counts as sent.
    return ::sendmsg(fd.get(), &header, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(message.size());
}

} // namespace kzint
