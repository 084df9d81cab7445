#pragma once
#include "cmlib/log/syslogger.h"
#include "cmlib/thread/safe_type.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace cmlib {

class CModuleEnvironment;

// A program's log: one file in the log folder, errors and warnings (and at
// level 2 also information) copied to the event log. Derived classes supply
// the level and the module environment.
class CLog {
public:
    CLog() = default;
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    virtual CModuleEnvironment* GetEnvironment() = 0;
    virtual uint32_t GetLogLevel() = 0;

    // The first Open reads the level, creates the log folder and fixes the file
    // path (log folder + fileName, else the module file name, + ".log"); later
    // ones only count.
    void Open(bool quiet = false, const char* fileName = nullptr);
    // The last Close writes the closing banner and deregisters the event source.
    void Close();
    // Closes once more and closes the file for good: later lines, from threads
    // still running, go nowhere. The destructor does it.
    void Shutdown();

    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Information(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    uint32_t Level() const noexcept { return level_; }
    int32_t OpenCount() const { return openCount_.get(); }
    const std::string& FilePath() const noexcept { return filePath_; }
    bool IsEventSourceRegistered() const { return eventLog_.IsRegistered(); }

    static constexpr const char* kOpenedBanner =
        "************************ log-file has been opened *************************\n\n\n";
    static constexpr const char* kClosedBanner =
        "************************ log-file has been closed *************************\n\n\n";

private:
    enum LineKind : int { kErrorLine = 1, kWarningLine = 2, kInformationLine = 4, kTraceLine = 0 };

    void Write(LineKind kind, const char* format, va_list args);
    void WriteLine(LineKind kind, const char* format, va_list args);
    void CopyToEventLog(LineKind kind, const char* format, va_list args);
    bool EnsureStream();  // streamLock held

    uint32_t level_ = 0;
    safe_int32 openCount_{0};
    syslogger eventLog_;
    struct Writer {
        std::mutex streamLock;  // guards opening, writing to and closing the stream
        FILE* stream = nullptr;
        std::atomic<bool> closed{false};  // for good, by Shutdown
        safe_bool enabled{true};
        safe_bool flush{true};
    } writer_;
    std::string filePath_;
    bool quiet_ = false;
};

} // namespace cmlib
