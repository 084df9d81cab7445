/*
 * Connects the HTTP event loop to the tls helpers. PrepareSecurity builds the server context from
 * the subclass's files and flags, Handshake and ReadInput step each connection through tls calls,
 * and WriteBytes and WriteFile send answers out through SSL writes. The manager hands itself to
 * the handshake as the client verifier, so the subject of a rejected certificate comes back
 * through OnClientRejected into rejectedSubject_ before the failure is noted. ReleaseSecurity
 * flushes the pending refusal lines and logs the session counts before it drops the context.
 */
#include "cmlib/sockets/openssl_server.h"

#include <unistd.h>

#include <cerrno>

namespace cmlib {

// Stops listening while the context and the other members still exist; members are destroyed only
// after this body returns.
https_socket_manager::~https_socket_manager() { StopListeningIfActive(); }

void https_socket_manager::PrepareSecurity() {
    context_.reset();
    tls::context_settings settings;
    settings.certificateFile = GetCertificateFile();
    settings.privateKeyFile = GetPrivateKeyFile();
    settings.passPhrase = GetPassPhrase();
    settings.caFile = GetCAFile();
    settings.verifyPeer = verifyPeer_;
    settings.requireClientCertificate = requireClientCertificate_;
    tls::PrepareServerContext(context_, std::move(settings));
    trustFolder_ = GetTrustFolder();
    // Refusal counts start over with each newly prepared context.
    refusals_ = refusal_report{};
}

void https_socket_manager::ReleaseSecurity() {
    socket_log* l = log();
    if (l)
        for (const std::string& line : refusals_.Flush()) l->Warning("socket_manager: %s\n", line.c_str());
    if (context_ && l) {
        tls::context_statistics s = tls::Statistics(context_.get());
        l->Information(
            "socket_manager: TLS sessions: %ld cached, %d handshakes begun, %d done, %d resumed, %d not "
            "found, %d expired\n",
            s.cached, int(s.accepts), int(s.acceptsDone), int(s.hits), int(s.misses), int(s.timeouts));
    }
    context_.reset();
}

void https_socket_manager::OnClientRejected(const char* subject, const char* /*path*/) { rejectedSubject_ = subject; }

socket_manager::progress https_socket_manager::Handshake(connection& c) {
    // Cleared before each step so that a subject left by an earlier handshake is not reported for
    // this one.
    rejectedSubject_.clear();
    tls::handshake_step step = tls::ContinueHandshake(context_.get(), c, this);
    if (step.result == progress::failed) {
        // One line per cause and interval, whatever subjects the peers present.
        const std::string line = refusals_.Note(step.error, c.Peer(), rejectedSubject_);
        if (socket_log* l = log(); l && !line.empty()) l->Warning("socket_manager: %s\n", line.c_str());
    }
    return step.result;
}

socket_manager::progress https_socket_manager::ReadInput(connection& c, size_t limit) {
    return tls::ReadAvailable(c, limit);
}

ssize_t https_socket_manager::WriteBytes(session& s, const void* data, size_t length, bool /*more*/) {
    // Capped at 1 MiB per call so the length fits the int the TLS write takes; for example, 3 MiB
    // needs at least three calls.
    const int chunk = length > (1u << 20) ? 1 << 20 : int(length);
    const int n = tls::Send(io_handle(s.conn.Tls()), data, chunk);
    if (n > 0) return n;
    // A failed write that left errno unset is reported as EPIPE, so the caller still sees a cause.
    if (errno == 0) errno = EPIPE;
    return -1;
}

ssize_t https_socket_manager::WriteFile(session& s, int file, uint64_t offset, size_t length) {
    // A block is read once and written until all of it is out: the TLS
    // library wants a write it has begun repeated with the same bytes.
    if (s.pending.empty()) {
        // Blocks of at most 16 KiB are read at offset; a pread result of 0 at end of file, or -1,
        // is returned unchanged.
        s.pending.resize(length < 16384 ? length : 16384);
        const ssize_t got = ::pread(file, s.pending.data(), s.pending.size(), off_t(offset));
        if (got <= 0) {
            s.pending.clear();
            return got;
        }
        s.pending.resize(size_t(got));
        s.pendingSent = 0;
    }
    while (s.pendingSent < s.pending.size()) {
        const ssize_t n = WriteBytes(s, s.pending.data() + s.pendingSent, s.pending.size() - s.pendingSent, false);
        // When a write can't go on, the block stays in pending with pendingSent marking how far it
        // got, and the next call resumes it without reading again.
        if (n < 0) return -1;
        s.pendingSent += size_t(n);
    }
    const ssize_t done = ssize_t(s.pending.size());
    s.pending.clear();
    s.pendingSent = 0;
    // Only a whole block counts as written, and the caller moves the offset on by its size.
    return done;
}

void https_socket_manager::OnClosing(connection& c, bool orderly) {
    // close_notify is sent only when the close is orderly.
    if (orderly) tls::SendCloseNotify(c.Tls());
}

} // namespace cmlib
