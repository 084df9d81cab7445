/*
 * Writes a program's log lines to a rotating file and copies errors, warnings and, from level 2,
 * information to the event log. Each line begins with a head of local time, process id and thread
 * id, then a level word. Write formats the line and hands it to Emit. Under writer_.lock the
 * repeat filter decides whether the line is written and returns any summaries that are due; these
 * and the line are appended to the file. The event-log copies are made after the lock is released,
 * in the same order. Lines reach the file only after Open; the last Close and Shutdown flush
 * held-back summaries, and Shutdown closes the file for good.
 */
#include "cmlib/log/log.h"
#include "cmlib/env/module_environment.h"
#include "cmlib/thread/text.h"
#include "platform/process.h"

#include <unistd.h>

#include <chrono>

namespace cmlib {

namespace {

// Kinds 1, 2 and 4 get the error, warning and information words; every other kind, trace's 0 among
// them, gets the trace word.
const char* Prefix(int kind) {
    switch (kind) {
    case 1: return "Error: \t";
    case 2: return "Warning: \t";
    case 4: return "Information: \t";
    default: return "Trace: \t";
    }
}

// Into a buffer of the calling thread: a line held back as a repeat then
// costs no allocation. Valid until the thread's next line.
std::string_view Formatted(const char* format, va_list args) {
    // Starts at 256 characters and only grows, so after its first long line a thread formats
    // without allocating.
    thread_local std::string buffer(256, '\0');
    va_list copy;
    va_copy(copy, args);
    // The size is size()+1 because a std::string keeps room for its terminator. A copy is walked
    // because a va_list can be walked only once, and the original is kept for a second pass.
    int needed = std::vsnprintf(buffer.data(), buffer.size() + 1, format, copy);
    va_end(copy);
    // A formatting error or an empty result gives an empty view.
    if (needed <= 0) return {};
    // Example: 300 characters needed against 256: the first pass truncates, the buffer grows to
    // 300 and the second pass writes them all.
    if (size_t(needed) > buffer.size()) {
        buffer.resize(size_t(needed));
        std::vsnprintf(buffer.data(), buffer.size() + 1, format, args);
    }
    return std::string_view(buffer.data(), size_t(needed));
}

std::string Head() {
    std::string time = LocalTimeText(TimeTextKind::DateAndTime);
    char numbers[64];
    // Both ids are printed as eight hex digits, the layout the line-head tests match.
    std::snprintf(numbers, sizeof numbers, "; PID: 0x%08x; TID:0x%08x] ", unsigned(::getpid()),
                  unsigned(platform::CurrentThreadId()));
    return "[Time: " + time + numbers;
}

std::string LineOf(int kind, std::string_view text) {
    std::string line = Head() + Prefix(kind);
    line += text;
    return line;
}

// The event log's writer formats; the text is formatted already.
__attribute__((format(printf, 3, 4))) void ReportText(syslogger& eventLog, syslogger::EventType type,
                                                      const char* format, ...) {
    va_list args;
    va_start(args, format);
    eventLog.Report(type, 0, 10, format, args);
    va_end(args);
}

} // namespace

// Held-back summaries and the closing banner reach the file even without an explicit Close.
CLog::~CLog() { Shutdown(); }

void CLog::Shutdown() {
    // Close writes its banner while the file still takes lines, and the summaries follow. Only
    // then is the file marked closed under the writer lock, so no Append is half-way when the
    // descriptor is closed.
    Close();
    WriteHeldBackSummaries();
    std::lock_guard lock(writer_.lock);
    writer_.closed.store(true);
    writer_.file.Close();
}

void CLog::Open(bool quiet, const char* fileName) {
    // Nested opens only count; level, limits, path and quiet stay as the first Open set them.
    if (openCount_.get() != 0) {
        openCount_.add(1);
        return;
    }
    quiet_ = quiet;
    level_ = GetLogLevel();
    const log_limits limits = GetLogLimits();
    CModuleEnvironment* environment = GetEnvironment();
    std::string logFolder = environment ? environment->LogFolder : std::string();
    std::string moduleFileName = environment ? environment->ModuleFileName : std::string();
    CreateFolderPath(logFolder);
    std::string name = fileName && *fileName ? std::string(fileName) : moduleFileName;
    // The folder is joined directly, so it must end in a separator: "/x/log/" + "kzsvc" gives
    // "/x/log/kzsvc.log".
    filePath_ = logFolder + name + ".log";
    {
        std::lock_guard lock(writer_.lock);
        writer_.repeats.Configure(std::chrono::seconds(limits.repeatIntervalSeconds), limits.repeatLinesWritten);
        // The cap goes from KiB to bytes, e.g. 64 to 65536. Rotated files begin with the opened
        // banner line, built at the time of the rotation.
        writer_.file.Configure(filePath_, uint64_t(limits.fileCapKiB) * 1024, limits.keptFiles,
                               [this] { return OpenedBannerLine(); });
    }

    WriteBanner(kOpenedBanner);
    // Level 0 turns the file off as well and leaves the event source unregistered, so nothing is
    // written anywhere.
    if (level_ == 0) {
        writer_.enabled.set(false);
    } else if (!eventLog_.Register(moduleFileName)) {
        // Reaches the file only at level 3, since it is a trace line.
        Trace("Can't initialize cmlib::syslogger: %s\n", moduleFileName.c_str());
    }
    openCount_.add(1);
}

void CLog::Close() {
    int32_t count = openCount_.get();
    if (count == 0) return;
    // Only the last Close flushes, summaries first so that the closing banner comes after them.
    // The file stays open, so later lines still reach it.
    if (count == 1) {
        WriteHeldBackSummaries();
        WriteBanner(kClosedBanner);
        eventLog_.Deregister();
    }
    openCount_.add(-1);
}

// va_start needs format, the last named parameter of the enclosing method.
#define CMLIB_LOG_WRITE(kind)      \
    do {                           \
        va_list args;              \
        va_start(args, format);    \
        Write(kind, format, args); \
        va_end(args);              \
    } while (false)

void CLog::Error(const char* format, ...) { CMLIB_LOG_WRITE(kErrorLine); }
void CLog::Warning(const char* format, ...) { CMLIB_LOG_WRITE(kWarningLine); }
void CLog::Information(const char* format, ...) { CMLIB_LOG_WRITE(kInformationLine); }
void CLog::Trace(const char* format, ...) { CMLIB_LOG_WRITE(kTraceLine); }

#undef CMLIB_LOG_WRITE

void CLog::StateChange(Change level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // alwaysWritten skips the repeat filter, so no change is counted away; the level check still
    // applies.
    Write(level == Change::Warning ? kWarningLine : kInformationLine, format, args, Repeats::alwaysWritten);
    va_end(args);
}

// Traces need level 3 and the others level 1, so level 2 changes only the event-log copies. At
// level 2, errors, warnings and information are written and traces are not.
bool CLog::Writes(LineKind kind) const noexcept { return level_ >= (kind == kTraceLine ? 3u : 1u); }

void CLog::Write(LineKind kind, const char* format, va_list args, Repeats repeats) {
    // Dropped before any formatting when the level excludes it, after Shutdown, or when the format
    // is null or empty.
    if (!Writes(kind) || writer_.closed.load() || !format || !*format) return;
    Emit(kind, Formatted(format, args), repeats);
}

// Banners frame a file: never counted as repeats.
void CLog::WriteBanner(const char* banner) {
    if (!quiet_ && Writes(kTraceLine)) Emit(kTraceLine, banner, Repeats::alwaysWritten);
}

std::string CLog::OpenedBannerLine() const {
    // The header log_file writes atop each rotated file: the whole opened-banner line with its
    // head, or empty when banners aren't written.
    return quiet_ || !Writes(kTraceLine) ? std::string() : LineOf(kTraceLine, kOpenedBanner);
}

void CLog::Emit(LineKind kind, std::string_view text, Repeats repeats) {
    std::vector<repeat_filter::summary> due;
    std::vector<PendingLine> summaries;
    bool written = true;
    {
        std::lock_guard lock(writer_.lock);
        // Only counted lines pass through the filter, so only they can make summaries due; a copy
        // the filter holds back still lets due summaries out.
        if (repeats == Repeats::counted) written = writer_.repeats.Admit(kind, text, repeat_filter::clock::now(), due);
        // Summaries go before the line under the same lock, so the file keeps the filter's order.
        summaries = WriteSummaries(due);
        if (written) AppendToFile(kind, text);
    }
    // The event-log copies are made outside the lock, summaries first as in the file.
    CopyToEventLog(summaries);
    if (written) CopyToEventLog(kind, text);
}

void CLog::WriteHeldBackSummaries() {
    std::vector<repeat_filter::summary> due;
    std::vector<PendingLine> summaries;
    {
        std::lock_guard lock(writer_.lock);
        // Ends every tracked line, e.g. 5000 copies with 3 written give "Repeated 4997 more
        // times".
        writer_.repeats.EndAll(due);
        summaries = WriteSummaries(due);
    }
    CopyToEventLog(summaries);
}

std::vector<CLog::PendingLine> CLog::WriteSummaries(const std::vector<repeat_filter::summary>& due) {
    std::vector<PendingLine> lines;
    for (const repeat_filter::summary& s : due) {
        // The text is kept for the event-log copy made after the lock is released.
        lines.push_back({s.kind, repeat_filter::Text(s)});
        AppendToFile(s.kind, lines.back().text);
    }
    return lines;
}

void CLog::AppendToFile(int kind, std::string_view text) {
    // Rechecked under the writer lock, so a line that passed Write's check before Shutdown is
    // dropped here. A failed Append drops the line, and the next one tries again.
    if (writer_.closed.load() || !writer_.enabled.get()) return;
    writer_.file.Append(LineOf(kind, text));
}

void CLog::CopyToEventLog(const std::vector<PendingLine>& lines) {
    for (const PendingLine& line : lines) CopyToEventLog(line.kind, line.text);
}

void CLog::CopyToEventLog(int kind, std::string_view text) {
    // The kinds 1, 2 and 4 equal the event types, which allows the cast below.
    bool toEventLog = kind == kErrorLine || kind == kWarningLine || (kind == kInformationLine && level_ >= 2);
    if (!toEventLog || !eventLog_.IsRegistered()) return;
    // "%.*s" with the length needs no terminating null, and a percent sign in the text is not read
    // as a conversion.
    ReportText(eventLog_, static_cast<syslogger::EventType>(kind), "%.*s", int(text.size()), text.data());
}

} // namespace cmlib
