/*
 * Sends formatted reports to syslog under a source name opened with openlog. Every call holds the
 * instance lock, so reports run one at a time.
 */
#include "cmlib/log/syslogger.h"

#include <syslog.h>

namespace cmlib {

namespace {
constexpr size_t kReserveBytes = 640 * 1024;
constexpr size_t kInitialBytes = 64 * 1024;

// Errors and warnings map to their syslog priorities; information and any other type map to
// LOG_INFO.
int Priority(syslogger::EventType type) {
    switch (type) {
    case syslogger::kError: return LOG_ERR;
    case syslogger::kWarning: return LOG_WARNING;
    default: return LOG_INFO;
    }
}
} // namespace

syslogger::syslogger() : buffer_(kReserveBytes, kInitialBytes) {}

syslogger::~syslogger() { Deregister(); }

bool syslogger::Register(const std::string& sourceName) {
    std::lock_guard lock(lock_);
    if (sourceName.empty()) return false;
    // Registering again closes the earlier openlog first.
    if (registered_) ::closelog();
    sourceName_ = sourceName;
    ::openlog(sourceName_.c_str(), LOG_PID, LOG_USER);
    registered_ = true;
    return true;
}

bool syslogger::Report(EventType type, uint16_t category, uint32_t eventId, const char* format, va_list args) {
    std::lock_guard lock(lock_);
    if (!registered_) return false;
    (void)category;
    (void)eventId; // syslog has neither; the message text carries everything
    if (buffer_.FormatV(format, args) < 0) return false;
    ::syslog(Priority(type), "%s", buffer_.c_str());
    return true;
}

void syslogger::Deregister() {
    std::lock_guard lock(lock_);
    if (!registered_) return;
    ::closelog();
    registered_ = false;
}

bool syslogger::IsRegistered() const {
    std::lock_guard lock(lock_);
    return registered_;
}

} // namespace cmlib
