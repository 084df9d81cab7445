#pragma once
#include "cmlib/log/log_file.h"
#include "cmlib/log/log_limits.h"
#include "cmlib/log/repeat_filter.h"
#include "cmlib/log/syslogger.h"
#include "cmlib/thread/safe_type.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

class CModuleEnvironment;

// A program's log: one file in the log folder, errors and warnings (and at
// level 2 also information) copied to the event log. Derived classes supply
// the level, the limits and the module environment.
//
// Identical lines beyond a few per interval are counted instead of written,
// in the file and in the event log alike (repeat_filter); the file is rotated
// at a size cap (log_file). Summaries that are due are written before the
// next line and at Close and Shutdown.
class CLog {
public:
    CLog() = default;
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    virtual CModuleEnvironment* GetEnvironment() = 0;
    virtual uint32_t GetLogLevel() = 0;
    virtual log_limits GetLogLimits() = 0;

    // The first Open reads the level and the limits, creates the log folder
    // and fixes the file path (log folder + fileName, else the module file
    // name, + ".log"); later ones only count.
    void Open(bool quiet = false, const char* fileName = nullptr);
    // The last Close writes the summaries held back, the closing banner and
    // deregisters the event source.
    void Close();
    // Closes once more, writes the summaries held back and closes the file for
    // good: later lines, from threads still running, go nowhere. The
    // destructor does it.
    void Shutdown();

    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Information(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // A change of state (failing to working, working to failing, paused to
    // going on): always written, never held back as a repeat, so that the
    // last such line says how things stand. For changes of our own making
    // only, never for what a peer can repeat at will.
    enum class Change { Warning, Information };
    void StateChange(Change level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    uint32_t Level() const noexcept { return level_; }
    // Whether Trace lines are written, for callers that would format one first.
    bool WritesTraces() const noexcept { return Writes(kTraceLine); }
    int32_t OpenCount() const { return openCount_.get(); }
    const std::string& FilePath() const noexcept { return filePath_; }
    bool IsEventSourceRegistered() const { return eventLog_.IsRegistered(); }

    static constexpr const char* kOpenedBanner =
        "************************ log-file has been opened *************************\n\n\n";
    static constexpr const char* kClosedBanner =
        "************************ log-file has been closed *************************\n\n\n";

private:
    enum LineKind : int { kErrorLine = 1, kWarningLine = 2, kInformationLine = 4, kTraceLine = 0 };
    enum class Repeats { counted, alwaysWritten };
    struct PendingLine {
        int kind;
        std::string text;
    };

    bool Writes(LineKind kind) const noexcept;
    void Write(LineKind kind, const char* format, va_list args, Repeats repeats = Repeats::counted);
    void WriteBanner(const char* banner);
    // Writes text (and the summaries due before it) to the file, then copies
    // what was written to the event log.
    void Emit(LineKind kind, std::string_view text, Repeats repeats);
    void WriteHeldBackSummaries();
    // writer_.lock held by both
    std::vector<PendingLine> WriteSummaries(const std::vector<repeat_filter::summary>& due);
    void AppendToFile(int kind, std::string_view text);
    void CopyToEventLog(const std::vector<PendingLine>& lines);
    void CopyToEventLog(int kind, std::string_view text);
    std::string OpenedBannerLine() const;

    uint32_t level_ = 0;
    safe_int32 openCount_{0};
    syslogger eventLog_;
    struct Writer {
        std::mutex lock; // guards the filter and opening, writing to and closing the file
        log_file file;
        repeat_filter repeats;
        std::atomic<bool> closed{false}; // for good, by Shutdown
        safe_bool enabled{true};
    } writer_;
    std::string filePath_;
    bool quiet_ = false;
};

} // namespace cmlib
