#pragma once
#include "cmlib/thread/text.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace cmlib {

// Event-log writer over syslog(3). Every operation holds the writer's lock
// for its whole duration, so reports run one at a time.
class syslogger {
public:
    // Event types of a report; also the level codes of the log lines.
    enum EventType : uint16_t { kError = 1, kWarning = 2, kInformation = 4 };

    syslogger();
    ~syslogger();
    syslogger(const syslogger&) = delete;
    syslogger& operator=(const syslogger&) = delete;

    // openlog under the source name; an empty name can't be registered.
    bool Register(const std::string& sourceName);
    bool Report(EventType type, uint16_t category, uint32_t eventId, const char* format, va_list args);
    void Deregister();
    bool IsRegistered() const;

private:
    mutable std::mutex lock_;
    bool registered_ = false;
    std::string sourceName_; // openlog keeps the pointer, so the text lives here
    CPrintBuf buffer_;
};

} // namespace cmlib
