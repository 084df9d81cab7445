#include "cmlib/log/log.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/thread/text.h"
#include "platform/process.h"

#include <unistd.h>

namespace cmlib {

namespace {

const char* Prefix(int kind) {
    switch (kind) {
    case 1: return "Error: \t";
    case 2: return "Warning: \t";
    case 4: return "Information: \t";
    default: return "Trace: \t";
    }
}

std::string Formatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::string text(size_t(needed), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string Head() {
    std::string time = LocalTimeText(TimeTextKind::DateAndTime);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "; PID: 0x%08x; TID:0x%08x] ", unsigned(::getpid()),
                  unsigned(platform::CurrentThreadId()));
    return "[Time: " + time + numbers;
}

} // namespace

CLog::~CLog() {
    Shutdown();
}

void CLog::Shutdown() {
    Close();
    std::lock_guard lock(writer_.streamLock);
    writer_.closed.store(true);
    if (writer_.stream) {
        std::fflush(writer_.stream);
        std::fclose(writer_.stream);
        writer_.stream = nullptr;
    }
}

void CLog::Open(bool quiet, const char* fileName) {
    if (openCount_.get() != 0) {
        openCount_.add(1);
        return;
    }
    quiet_ = quiet;
    level_ = GetLogLevel();
    CModuleEnvironment* environment = GetEnvironment();
    std::string logFolder = environment ? environment->LogFolder : std::string();
    std::string moduleFileName = environment ? environment->ModuleFileName : std::string();
    CreateFolderPath(logFolder);
    std::string name = fileName && *fileName ? std::string(fileName) : moduleFileName;
    filePath_ = logFolder + name + ".log";

    if (!quiet_) Trace("%s", kOpenedBanner);
    if (level_ == 0) {
        writer_.enabled.set(false);
    } else if (!eventLog_.Register(moduleFileName)) {
        Trace("Can't initialize cmlib::syslogger: %s\n", moduleFileName.c_str());
    }
    openCount_.add(1);
}

void CLog::Close() {
    int32_t count = openCount_.get();
    if (count == 0) return;
    if (count == 1) {
        if (!quiet_) Trace("%s", kClosedBanner);
        eventLog_.Deregister();
    }
    openCount_.add(-1);
}

#define CMLIB_LOG_WRITE(kind)              \
    do {                                   \
        va_list args;                      \
        va_start(args, format);            \
        Write(kind, format, args);         \
        va_end(args);                      \
    } while (false)

void CLog::Error(const char* format, ...) { CMLIB_LOG_WRITE(kErrorLine); }
void CLog::Warning(const char* format, ...) { CMLIB_LOG_WRITE(kWarningLine); }
void CLog::Information(const char* format, ...) { CMLIB_LOG_WRITE(kInformationLine); }
void CLog::Trace(const char* format, ...) { CMLIB_LOG_WRITE(kTraceLine); }

#undef CMLIB_LOG_WRITE

void CLog::Write(LineKind kind, const char* format, va_list args) {
    uint32_t minimum = kind == kTraceLine ? 3 : 1;
    if (level_ < minimum || writer_.closed.load()) return;
    va_list copy;
    va_copy(copy, args);
    WriteLine(kind, format, copy);
    va_end(copy);
    bool toEventLog = kind == kErrorLine || kind == kWarningLine || (kind == kInformationLine && level_ >= 2);
    if (toEventLog) CopyToEventLog(kind, format, args);
}

bool CLog::EnsureStream() {
    if (writer_.closed.load() || filePath_.empty()) return false;
    if (!writer_.stream) writer_.stream = std::fopen(filePath_.c_str(), "a");
    return writer_.stream != nullptr;
}

void CLog::WriteLine(LineKind kind, const char* format, va_list args) {
    if (!format || !*format) return;
    std::string line = Head() + Prefix(kind) + Formatted(format, args);
    // Held while writing too: the destructor closes the stream under it.
    std::lock_guard lock(writer_.streamLock);
    if (!EnsureStream() || !writer_.enabled.get()) return;
    std::fwrite(line.data(), 1, line.size(), writer_.stream);
    if (writer_.flush.get()) std::fflush(writer_.stream);
}

void CLog::CopyToEventLog(LineKind kind, const char* format, va_list args) {
    if (!eventLog_.IsRegistered()) return;
    eventLog_.Report(static_cast<syslogger::EventType>(kind), 0, 10, format, args);
}

} // namespace cmlib
