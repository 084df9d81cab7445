/*
 * Tests the log through glasspane::CLog, whose level and limits are set as product values in a
 * scratch registry and whose log folder comes from a module environment. Each test writes lines
 * and then reads the files back. They check which lines appear, the head layout, that lines from
 * several threads or processes stay whole and in order, that repeats are counted, and that full
 * files rotate. The module is named kzsvc, so the default file is kzsvc.log in the scratch log
 * folder.
 */
#include "cmlib/env/module_environment.h"
#include "cmlib/log/glasspane_log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/testing/scratch_registry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

std::string TextOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        environment_.ModuleFileName = "kzsvc";
        // The folder ends with a separator because the log joins folder and file name directly.
        environment_.LogFolder = (scratch_ / "root" / "log").string() + "/";
    }
    void SetProductValue(const Value& value) {
        // Level and limit settings go under the product key in the local-machine hive.
        auto key = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(value));
    }
    void SetProductValues(const std::vector<Value>& values) {
        for (const Value& value : values) SetProductValue(value);
    }
    fs::path LogFile() const { return fs::path(environment_.LogFolder) / "kzsvc.log"; }
    std::string LogText() const { return TextOf(LogFile()); }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        // Searching on from at + 1 counts overlapping occurrences too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    // Declared first, since scratch_ is initialised from it and members are initialised in
    // declaration order.
    platform::testing::ScratchRegistry scratchRegistry_{"log"};
    const fs::path scratch_ = scratchRegistry_.Folder();
    cmlib::CModuleEnvironment environment_;
};

// Each line takes a format argument, so the checks see the formatted text.
void WriteOneOfEach(glasspane::CLog& log) {
    log.Error("an error %d\n", 1);
    log.Warning("a warning %s\n", "w");
    log.Information("an information %u\n", 4u);
    log.Trace("a trace\n");
}

} // namespace

TEST_F(LogTest, LevelDecidesWhatReachesTheFileAndTheEventLog) {
    struct Case {
        const char* name;
        std::optional<Value> level; // none: value absent
        uint32_t expectedLevel;
        bool file, information, trace, eventSource;
    };
    // Each case gives the expected level, whether a file exists, whether information and trace
    // lines and the banners appear, and whether the event source is registered. Absent and text
    // values give level 1, and only level 3 writes traces.
    const Case cases[] = {
        {"absent", std::nullopt, 1, true, true, false, true},
        {"zero", Value::Number("LogLevel", 0), 0, false, false, false, false},
        {"one", Value::Number("LogLevel", 1), 1, true, true, false, true},
        {"two", Value::Number("LogLevel", 2), 2, true, true, false, true},
        {"three", Value::Number("LogLevel", 3), 3, true, true, true, true},
        {"text instead of a number", Value::Text("LogLevel", "3"), 1, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no product values and no log folder.
        fs::remove_all(scratch_ / "registry");
        fs::remove_all(scratch_ / "root");
        if (c.level) SetProductValue(*c.level);
        {
            // Scoped so that the destructor's Shutdown writes summaries and the closing banner
            // before the file is read.
            glasspane::CLog log(&environment_);
            log.Open();
            EXPECT_EQ(log.Level(), c.expectedLevel);
            EXPECT_EQ(log.IsEventSourceRegistered(), c.eventSource);
            EXPECT_EQ(log.FilePath(), LogFile().string());
            WriteOneOfEach(log);
        }
        // At level 0 not even the file is made, since nothing is appended.
        ASSERT_EQ(fs::exists(LogFile()), c.file);
        if (!c.file) continue;
        std::string text = LogText();
        EXPECT_EQ(Count(text, "Error: \tan error 1\n"), 1u);
        EXPECT_EQ(Count(text, "Warning: \ta warning w\n"), 1u);
        EXPECT_EQ(Count(text, "Information: \tan information 4\n"), c.information ? 1u : 0u);
        EXPECT_EQ(Count(text, "Trace: \ta trace\n"), c.trace ? 1u : 0u);
        EXPECT_EQ(Count(text, cmlib::CLog::kOpenedBanner), c.trace ? 1u : 0u);
        EXPECT_EQ(Count(text, cmlib::CLog::kClosedBanner), c.trace ? 1u : 0u);
        if (c.trace) {
            // Banners frame the file: first line opened, last line closed.
            EXPECT_EQ(text.find(cmlib::CLog::kOpenedBanner), text.find("] Trace: \t") + 10);
            EXPECT_EQ(text.rfind(cmlib::CLog::kClosedBanner), text.size() - std::strlen(cmlib::CLog::kClosedBanner));
        }
    }
}

TEST_F(LogTest, LineHeadCarriesTimeProcessAndThread) {
    glasspane::CLog log(&environment_);
    log.Open();
    // The empty argument leaves "DBUID: " followed by the newline, as the regex expects.
    log.Information("Starting service: %s, DBUID: %s\n", "kzautsvc", "");
    std::string text = LogText();
    std::smatch match;
    // The regex must match the whole file: at the default level no banner is written, so this line
    // is all the file holds.
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex(
            R"(\[Time: ([^;]+); PID: 0x([0-9a-f]{8}); TID:0x([0-9a-f]{8})\] Information: \tStarting service: kzautsvc, DBUID: \n)")))
        << text;
    EXPECT_FALSE(match[1].str().empty());
    EXPECT_EQ(std::stoul(match[2].str(), nullptr, 16), unsigned(::getpid()));
    EXPECT_EQ(std::stoul(match[3].str(), nullptr, 16), platform::CurrentThreadId());
}

TEST_F(LogTest, SecondOpenOnlyCountsAndItsCloseKeepsTheEventSource) {
    SetProductValue(Value::Number("LogLevel", 3));
    glasspane::CLog log(&environment_);
    log.Open();
    // The second Open's quiet flag and name are not used.
    log.Open(false, "other"); // only counted: the file name of the first Open stays
    EXPECT_EQ(log.OpenCount(), 2);
    EXPECT_EQ(log.FilePath(), LogFile().string());
    log.Close();
    EXPECT_EQ(log.OpenCount(), 1);
    EXPECT_TRUE(log.IsEventSourceRegistered());
    // Closing one of two opens writes no banner and keeps the event source.
    EXPECT_EQ(Count(LogText(), cmlib::CLog::kClosedBanner), 0u);
    log.Close();
    EXPECT_FALSE(log.IsEventSourceRegistered());
    EXPECT_EQ(Count(LogText(), cmlib::CLog::kClosedBanner), 1u);
    log.Close(); // unmatched: nothing
    EXPECT_EQ(log.OpenCount(), 0);
    // Lines after the last Close still reach the file.
    log.Error("late\n");
    EXPECT_EQ(Count(LogText(), "Error: \tlate\n"), 1u);
}

TEST_F(LogTest, QuietOpenWritesNoBannersAndAGivenNameChoosesTheFile) {
    SetProductValue(Value::Number("LogLevel", 3));
    {
        glasspane::CLog log(&environment_);
        // Quiet suppresses both banners even at level 3, so this trace is the only line.
        log.Open(true, "custom");
        log.Trace("only this\n");
    }
    fs::path file = fs::path(environment_.LogFolder) / "custom.log";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(Count(text, "Trace: \t"), 1u);
    EXPECT_EQ(Count(text, "only this\n"), 1u);
}

TEST_F(LogTest, FolderIsCreatedOnOpenButTheFileOnlyWithTheFirstLine) {
    glasspane::CLog log(&environment_);
    log.Open();
    EXPECT_TRUE(fs::is_directory(environment_.LogFolder));
    // At the default level no opened banner is written, so nothing has created the file yet.
    EXPECT_FALSE(fs::exists(LogFile()));
    log.Information("first\n");
    EXPECT_TRUE(fs::exists(LogFile()));
}

TEST_F(LogTest, UnwritableFileDropsLinesAndTheNextLineTriesAgain) {
    glasspane::CLog log(&environment_);
    log.Open();
    // With a folder at the path the open fails and Append drops the line. No descriptor is kept,
    // so the next line opens the path afresh.
    fs::create_directories(LogFile()); // a folder where the file should be
    log.Error("dropped\n");
    fs::remove(LogFile());
    log.Error("kept\n");
    std::string text = LogText();
    EXPECT_EQ(Count(text, "dropped"), 0u);
    EXPECT_EQ(Count(text, "Error: \tkept\n"), 1u);
}

TEST_F(LogTest, LinesOfSeveralThreadsStayWhole) {
    glasspane::CLog log(&environment_);
    log.Open();
    // Each line carries its thread and number, so none is held back as a repeat and all 1000 are
    // expected.
    constexpr int kThreads = 4, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.Warning("thread %d line %d of a longer message\n", t, i);
        });
    for (auto& thread : threads) thread.join();
    std::istringstream lines(LogText());
    std::regex whole(
        R"(\[Time: [^;]+; PID: 0x[0-9a-f]{8}; TID:0x[0-9a-f]{8}\] Warning: \tthread \d line \d+ of a longer message)");
    int count = 0;
    // Every line must match the whole pattern, so a torn or merged line fails the test.
    for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, EventSourceThatCantBeRegisteredLeavesOneTraceLine) {
    SetProductValue(Value::Number("LogLevel", 3));
    // Register refuses an empty name; the file is named here because the module name that would
    // name it is empty.
    environment_.ModuleFileName.clear(); // no source name to register under
    glasspane::CLog log(&environment_);
    log.Open(false, "nameless");
    EXPECT_FALSE(log.IsEventSourceRegistered());
    log.Error("still written\n");
    std::ifstream in(fs::path(environment_.LogFolder) / "nameless.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The trace names no source, as the module name is empty.
    EXPECT_EQ(Count(text, "Trace: \tCan't initialize cmlib::syslogger: \n"), 1u);
    EXPECT_EQ(Count(text, "Error: \tstill written\n"), 1u);
}

// Threads that outlive the program's entry point may write while the log
// shuts down and after: closing must not pull the stream from under a line
// being written, and later lines must not reopen the file.
TEST_F(LogTest, LinesWrittenWhileAndAfterShutdownGoNowhere) {
    SetProductValue(Value::Number("LogLevel", 3));
    glasspane::CLog log(&environment_);
    log.Open();
    std::atomic<bool> shut{false};
    std::atomic<int> linesBefore{0};
    std::thread writer([&] {
        // The writer goes on for 1000 lines after Shutdown has returned.
        for (int afterwards = 0; afterwards < 1000;) {
            // Numbered, so that none is held back as a repeat.
            log.Warning("a late line %d\n", linesBefore.load() + afterwards);
            if (shut.load())
                ++afterwards;
            else
                linesBefore.fetch_add(1);
        }
    });
    while (linesBefore.load() < 200) std::this_thread::yield();
    // Shut down while the writer runs at full speed, after at least 200 lines.
    log.Shutdown();
    // Lines the writer sends from here on must leave this size unchanged.
    const uintmax_t sizeAfterShutdown = fs::file_size(LogFile());
    shut.store(true);
    writer.join();
    EXPECT_EQ(fs::file_size(LogFile()), sizeAfterShutdown);
    std::string text = LogText();
    // Shutdown's Close is the last one, so it writes the single closing banner.
    EXPECT_EQ(Count(text, cmlib::CLog::kClosedBanner), 1u);
    // At least the 200 lines counted before Shutdown are in the file.
    EXPECT_GE(Count(text, "Warning: \ta late line "), 200u);
}

namespace {

// Numbers of the lines "<writer> line <n>" in the text, per writer, in order.
std::map<std::string, std::vector<int>> NumberedLines(const std::string& text) {
    std::map<std::string, std::vector<int>> lines;
    // Group 1 is the writer, such as "thread 3", and group 2 its line number.
    static const std::regex numbered(R"(\] Warning: \t(\w+ \d+) line (\d+) of a longer message\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), numbered), end; it != end; ++it)
        lines[(*it)[1].str()].push_back(std::stoi((*it)[2].str()));
    return lines;
}

void WriteNumberedLines(cmlib::CLog& log, const std::string& writer, int count) {
    // Each line differs by its number, so none is held back as a repeat.
    for (int i = 0; i < count; ++i) log.Warning("%s line %03d of a longer message\n", writer.c_str(), i);
}

// Read and write for the owner only, the mode the file checks expect.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

} // namespace

TEST_F(LogTest, LimitsAreReadFromTheProductKeyAndKeptInTheirRanges) {
    struct Case {
        const char* name;
        std::vector<Value> values;
        cmlib::log_limits expected;
    };
    // Defaults are 60 s, 3 lines, 10240 KiB and 3 files. Out-of-range numbers are expected back as
    // 86400, 1, 1 and 99, and text values to be ignored.
    const Case cases[] = {
        {"absent", {}, {60, 3, 10240, 3}},
        {"set",
         {Value::Number("LogRepeatSeconds", 5), Value::Number("LogRepeatLines", 1), Value::Number("LogMaxKB", 64),
          Value::Number("LogKeptFiles", 0)},
         {5, 1, 64, 0}},
        {"summarising off", {Value::Number("LogRepeatSeconds", 0)}, {0, 3, 10240, 3}},
        {"out of range",
         {Value::Number("LogRepeatSeconds", 1000000), Value::Number("LogRepeatLines", 0), Value::Number("LogMaxKB", 0),
          Value::Number("LogKeptFiles", 1000)},
         {86400, 1, 1, 99}},
        {"texts instead of numbers",
         {Value::Text("LogRepeatLines", "5"), Value::Text("LogMaxKB", "64")},
         {60, 3, 10240, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch_ / "registry");
        SetProductValues(c.values);
        // The limits are read from a temporary log that is never opened.
        const cmlib::log_limits limits = glasspane::CLog(&environment_).GetLogLimits();
        EXPECT_EQ(limits.repeatIntervalSeconds, c.expected.repeatIntervalSeconds);
        EXPECT_EQ(limits.repeatLinesWritten, c.expected.repeatLinesWritten);
        EXPECT_EQ(limits.fileCapKiB, c.expected.fileCapKiB);
        EXPECT_EQ(limits.keptFiles, c.expected.keptFiles);
    }
}

// 5000 failures from 8 threads, as a peer sending broken handshakes causes;
// lines that differ, written among them, all stay.
TEST_F(LogTest, FloodOfOneLineFromSeveralThreadsIsWrittenAFewTimesAndCountedAtClose) {
    struct Case {
        const char* name;
        std::vector<Value> settings;
        size_t written;
        unsigned long notWritten; // 0: no summary
    };
    // By default 3 of the 5000 copies are written and 4997 counted. With summarising off all 5000
    // are written and no summary appears.
    const Case cases[] = {
        {"defaults", {}, 3, 4997},
        {"ten per interval", {Value::Number("LogRepeatLines", 10)}, 10, 4990},
        {"summarising off", {Value::Number("LogRepeatSeconds", 0)}, 5000, 0},
    };
    // 8 × 625 = 5000 failures; each thread also writes 25 numbered warnings among them.
    constexpr int kThreads = 8, kFailuresEach = 625, kOwnLinesEach = 25;
    const std::string failure = "SSL_accept error text is http request\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch_ / "registry");
        fs::remove_all(scratch_ / "root");
        SetProductValues(c.settings);
        {
            glasspane::CLog log(&environment_);
            log.Open();
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kFailuresEach; ++i) {
                        log.Error("%s", failure.c_str());
                        // 625 / 25 = 25, so a warning follows every 25th failure, at i = 0, 25, …,
                        // 600, numbered 0 to 24.
                        if (i % (kFailuresEach / kOwnLinesEach) == 0)
                            log.Warning("thread %d line %03d of a longer message\n", t,
                                        i / (kFailuresEach / kOwnLinesEach));
                    }
                });
            for (auto& thread : threads) thread.join();
        }
        const std::string text = LogText();
        EXPECT_EQ(Count(text, "] Error: \t" + failure), c.written);
        const std::string summary = "] Error: \tRepeated " + std::to_string(c.notWritten) + " more times in ";
        // The whole flood lies within one interval, so its single summary comes when the log
        // closes.
        EXPECT_EQ(Count(text, summary), c.notWritten ? 1u : 0u);
        if (c.notWritten) {
            std::smatch match;
            // The summary gives the span in whole seconds, then the repeated text.
            EXPECT_TRUE(std::regex_search(text, match, std::regex(summary + R"(\d+ s: )" + failure))) << text;
        }
        auto own = NumberedLines(text);
        ASSERT_EQ(own.size(), size_t(kThreads));
        for (const auto& [thread, numbers] : own) {
            std::vector<int> all(kOwnLinesEach);
            for (int i = 0; i < kOwnLinesEach; ++i) all[size_t(i)] = i;
            EXPECT_EQ(numbers, all) << thread;
        }
        // Nothing else: every line whole and accounted for.
        std::istringstream lines(text);
        std::regex whole(R"(\[Time: [^;]+; PID: 0x[0-9a-f]{8}; TID:0x[0-9a-f]{8}\] (Error|Warning): \t.+)");
        size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
        // The written failures, one summary if there is one, and the 200 numbered warnings.
        EXPECT_EQ(count, c.written + (c.notWritten ? 1 : 0) + size_t(kThreads * kOwnLinesEach));
    }
}

TEST_F(LogTest, ChangesOfStateAreWrittenEveryTimeWhileRepeatsAreCounted) {
    // A capture that fails and works again in turn, faster than the repeat
    // interval: every change shows, so the last line says how things stand.
    {
        glasspane::CLog log(&environment_);
        log.Open();
        // Four rounds of warning change, unrelated line and information change, all well within
        // one interval.
        for (int i = 0; i < 4; ++i) {
            log.StateChange(cmlib::CLog::Change::Warning, "can't make the screenshot: %s\n", "No space left on device");
            log.Information("an unrelated line\n");
            log.StateChange(cmlib::CLog::Change::Information, "screenshots are made again\n");
        }
    }
    const std::string text = LogText();
    EXPECT_EQ(Count(text, "] Warning: \tcan't make the screenshot: No space left on device\n"), 4u) << text;
    EXPECT_EQ(Count(text, "] Information: \tscreenshots are made again\n"), 4u) << text;
    // The unrelated line is written 3 times and its fourth copy held back, which gives "Repeated 1
    // more time" at close.
    EXPECT_EQ(Count(text, "] Information: \tan unrelated line\n"), 3u) << text;
    EXPECT_EQ(Count(text, "Repeated 1 more time in "), 1u) << text;
    // The recovery is the last state line, so the file ends saying screenshots work again.
    EXPECT_LT(text.rfind("can't make the screenshot"), text.rfind("screenshots are made again"));
}

namespace {

// The files of one log, oldest first: each within the cap, owner-only, the
// ones made by rotation (all but the first of the log) starting with the
// opened banner. Gives the numbered lines per writer and the number of
// rotated files.
std::map<std::string, std::vector<int>> CheckFiles(const fs::path& log, uintmax_t capBytes, int& rotated) {
    // Counts the numbered files that exist without a gap from .1 upward.
    rotated = 0;
    while (fs::exists(log.string() + "." + std::to_string(rotated + 1))) ++rotated;
    std::string all;
    // Highest number first, which is oldest first, so the numbered lines come out in order.
    for (int n = rotated; n >= 0; --n) {
        const fs::path file = n == 0 ? log : fs::path(log.string() + "." + std::to_string(n));
        SCOPED_TRACE(file.string());
        EXPECT_LE(fs::file_size(file), capBytes);
        EXPECT_EQ(fs::status(file).permissions(), kOwnerOnly);
        const std::string text = TextOf(file);
        // The first ']' ends the first line head, so the file's first line must be the opened
        // banner.
        EXPECT_EQ(text.find(std::string("] Trace: \t") + cmlib::CLog::kOpenedBanner), text.find(']')) << text;
        all += text;
    }
    return NumberedLines(all);
}

// Each writer's lines, none lost or repeated, in order up to its last.
void ExpectConsecutiveUpTo(const std::map<std::string, std::vector<int>>& lines, int last) {
    for (const auto& [writer, numbers] : lines) {
        ASSERT_FALSE(numbers.empty()) << writer;
        // Each number must follow the one before it: a lost line leaves a gap and a repeated one a
        // step of 0.
        for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << writer;
        EXPECT_EQ(numbers.back(), last) << writer;
    }
}

} // namespace

TEST_F(LogTest, FullFileIsRotatedAndOnlyTheNewestFilesAreKept) {
    // A cap of 2 KiB and 2 kept files make three files in all, far fewer than 600 lines need.
    SetProductValues({Value::Number("LogLevel", 3), Value::Number("LogMaxKB", 2), Value::Number("LogKeptFiles", 2)});
    constexpr int kThreads = 4, kLines = 150; // each thread alone more than the three files hold
    {
        glasspane::CLog log(&environment_);
        log.Open();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] { WriteNumberedLines(log, "thread " + std::to_string(t), kLines); });
        for (auto& thread : threads) thread.join();
    }
    int rotated = 0;
    auto lines = CheckFiles(LogFile(), 2048, rotated);
    EXPECT_EQ(rotated, 2);
    ASSERT_FALSE(lines.empty());
    ExpectConsecutiveUpTo(lines, kLines - 1);
    // Every thread's first lines were rotated away, so no thread starts at 0.
    for (const auto& [thread, numbers] : lines) EXPECT_GT(numbers.front(), 0) << thread << ": older lines are gone";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(environment_.LogFolder)) ++files;
    // Only the current file, .1 and .2 are left, with no .new from a rotation.
    EXPECT_EQ(files, 3u); // nothing left half-way
    const std::string current = LogText();
    EXPECT_EQ(current.rfind(cmlib::CLog::kClosedBanner), current.size() - std::strlen(cmlib::CLog::kClosedBanner));
}

namespace {

// A child process that runs body once the parent releases it, so that
// several start together.
class child_process {
public:
    // The child closes its copy of the write end. Once the parent closes its ends, the read end
    // reports hang-up, which releases every child at once. A child not started within 10 s exits
    // with 2.
    child_process(int startSignal[2], const std::function<void()>& body) : pid_(::fork()) {
        if (pid_ != 0) return;
        ::close(startSignal[1]);
        pollfd start{startSignal[0], POLLIN, 0};
        if (::poll(&start, 1, 10000) != 1) ::_exit(2);
        // _exit skips the destructors and exit handlers of the state copied from the parent.
        body();
        ::_exit(0);
    }
    // A child never waited for is killed and reaped, so no test leaves one running.
    ~child_process() {
        if (pid_ <= 0 || waited_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool Started() const noexcept { return pid_ > 0; }
    bool ExitedWithZero(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // Polls without blocking every 10 ms until the child ends or the limit passes.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        waited_ = true;
        // True only for a normal exit with status 0; a child that never got its start exits with
        // 2.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_;
    bool waited_ = false;
};

} // namespace

// Both services of the host log at once, each in its process: into one file
// (both are kzsvc) or each into its own. Enough files are kept for every line.
TEST_F(LogTest, TwoProcessesRotateTheirFilesWithoutLosingOrTearingLines) {
    // A 4 KiB cap with 99 files kept: no line is lost to rotation, so every writer's first line
    // survives.
    SetProductValues({Value::Number("LogLevel", 3), Value::Number("LogMaxKB", 4), Value::Number("LogKeptFiles", 99)});
    struct Case {
        const char* name;
        std::vector<const char*> files; // nullptr: the module's, kzsvc
    };
    const Case cases[] = {
        {"one file for both", {nullptr, nullptr}},
        {"a file each", {"kzautsvc", "kzremotesvc"}},
    };
    constexpr int kLines = 1000; // about 25 files each
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch_ / "root");
        int startSignal[2];
        ASSERT_EQ(::pipe(startSignal), 0);
        std::vector<std::unique_ptr<child_process>> children;
        for (size_t p = 0; p < c.files.size(); ++p)
            children.push_back(std::make_unique<child_process>(startSignal, [&, p] {
                glasspane::CLog log(&environment_);
                log.Open(false, c.files[p]);
                WriteNumberedLines(log, "process " + std::to_string(p), kLines);
            }));
        ::close(startSignal[0]);
        ::close(startSignal[1]); // the start for all
        for (auto& child : children) {
            ASSERT_TRUE(child->Started());
            EXPECT_TRUE(child->ExitedWithZero(std::chrono::seconds(60)));
        }
        std::map<fs::path, size_t> writersOf;
        // Either one file with two writers or two files with one writer each.
        for (const char* name : c.files)
            ++writersOf[name ? fs::path(environment_.LogFolder) / (std::string(name) + ".log") : LogFile()];
        for (const auto& [file, writers] : writersOf) {
            SCOPED_TRACE(file.string());
            int rotated = 0;
            auto lines = CheckFiles(file, 4096, rotated);
            EXPECT_GE(rotated, 20);
            EXPECT_EQ(lines.size(), writers);
            ExpectConsecutiveUpTo(lines, kLines - 1);
            // With 99 files kept nothing was dropped, so every writer starts at 0.
            for (const auto& [writer, numbers] : lines) EXPECT_EQ(numbers.front(), 0) << writer;
        }
    }
}
