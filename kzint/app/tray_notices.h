#pragma once
#include "platform/unique_fd.h"

#include <QImage>
#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kzint {

class MessagePeers;

// A capture's outcome on its way from a copy of the program (the finder) to
// the tray instance, which owns the notification-area icon for the balloon
// and stays running to serve the clipboard after the copy has ended.
struct TrayNotice {
    std::string title;
    std::string text;
    QImage picture; // a picture for the clipboard, or null
};

// The limits a receiver keeps to, whatever a peer sends.
struct TrayNoticeLimits {
    size_t maxPictureBytes = size_t(256) << 20; // "MaxClipboardMB" of the kzint key
    int peerTimeoutMs = 2000;                   // "NoticeTimeoutMs": a connection that sends nothing is closed then
    size_t maxPendingPeers = 4;                 // "NoticePeers": beyond, the longest waiting is closed
    // Reads the limits of the program's settings key (current user).
    static TrayNoticeLimits FromSettings();
};

// The tray instance's end: an abstract UNIX sequenced-packet socket of this
// user, display and session. Each peer sends one message (header, title,
// text; a clipboard picture as a descriptor of its pixels); only peers of
// this user are heard. Runs on the Qt event loop and never blocks on a peer.
class TrayNoticeReceiver final : public QObject {
public:
    using Handler = std::function<void(const TrayNotice&)>;
    TrayNoticeReceiver(Handler handler, TrayNoticeLimits limits);
    ~TrayNoticeReceiver() override;
    bool Listening() const noexcept { return bool(peers_); }

private:
    bool ReadPeer(int fd);

    Handler handler_;
    TrayNoticeLimits limits_;
    std::unique_ptr<MessagePeers> peers_;
};

// Hands the notice to this user's tray instance on this display and session;
// false when none takes it. Never waits for the tray instance.
bool SendTrayNotice(const TrayNotice& notice);

// The socket's name: the exclusive object name of the notice channel.
std::string TrayNoticeName();

} // namespace kzint
