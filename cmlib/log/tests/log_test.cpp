#include "cmlib/env/module_environment.h"
#include "cmlib/log/glasspane_log.h"
#include "platform/process.h"
#include "platform/testing/scratch_registry.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        environment_.ModuleFileName = "kzsvc";
        environment_.LogFolder = (scratch_ / "root" / "log").string() + "/";
    }
    void SetLevel(const Value& value) {
        auto key = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set(value));
    }
    fs::path LogFile() const { return fs::path(environment_.LogFolder) / "kzsvc.log"; }
    std::string LogText() const {
        std::ifstream in(LogFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    platform::testing::ScratchRegistry scratchRegistry_{"log"};
    const fs::path scratch_ = scratchRegistry_.Folder();
    cmlib::CModuleEnvironment environment_;
};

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
        std::optional<Value> level;  // none: value absent
        uint32_t expectedLevel;
        bool file, information, trace, eventSource;
    };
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
        fs::remove_all(scratch_ / "registry");
        fs::remove_all(scratch_ / "root");
        if (c.level) SetLevel(*c.level);
        {
            glasspane::CLog log(&environment_);
            log.Open();
            EXPECT_EQ(log.Level(), c.expectedLevel);
            EXPECT_EQ(log.IsEventSourceRegistered(), c.eventSource);
            EXPECT_EQ(log.FilePath(), LogFile().string());
            WriteOneOfEach(log);
        }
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
    log.Information("Starting service: %s, DBUID: %s\n", "kzautsvc", "");
    std::string text = LogText();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
        std::regex(R"(\[Time: ([^;]+); PID: 0x([0-9a-f]{8}); TID:0x([0-9a-f]{8})\] Information: \tStarting service: kzautsvc, DBUID: \n)")))
        << text;
    EXPECT_FALSE(match[1].str().empty());
    EXPECT_EQ(std::stoul(match[2].str(), nullptr, 16), unsigned(::getpid()));
    EXPECT_EQ(std::stoul(match[3].str(), nullptr, 16), platform::CurrentThreadId());
}

TEST_F(LogTest, SecondOpenOnlyCountsAndItsCloseKeepsTheEventSource) {
    SetLevel(Value::Number("LogLevel", 3));
    glasspane::CLog log(&environment_);
    log.Open();
    log.Open(false, "other");  // only counted: the file name of the first Open stays
    EXPECT_EQ(log.OpenCount(), 2);
    EXPECT_EQ(log.FilePath(), LogFile().string());
    log.Close();
    EXPECT_EQ(log.OpenCount(), 1);
    EXPECT_TRUE(log.IsEventSourceRegistered());
    EXPECT_EQ(Count(LogText(), cmlib::CLog::kClosedBanner), 0u);
    log.Close();
    EXPECT_FALSE(log.IsEventSourceRegistered());
    EXPECT_EQ(Count(LogText(), cmlib::CLog::kClosedBanner), 1u);
    log.Close();  // unmatched: nothing
    EXPECT_EQ(log.OpenCount(), 0);
    // Lines after the last Close still reach the file.
    log.Error("late\n");
    EXPECT_EQ(Count(LogText(), "Error: \tlate\n"), 1u);
}

TEST_F(LogTest, QuietOpenWritesNoBannersAndAGivenNameChoosesTheFile) {
    SetLevel(Value::Number("LogLevel", 3));
    {
        glasspane::CLog log(&environment_);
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
    EXPECT_FALSE(fs::exists(LogFile()));
    log.Information("first\n");
    EXPECT_TRUE(fs::exists(LogFile()));
}

TEST_F(LogTest, UnwritableFileDropsLinesAndTheNextLineTriesAgain) {
    glasspane::CLog log(&environment_);
    log.Open();
    fs::create_directories(LogFile());  // a folder where the file should be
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
    constexpr int kThreads = 4, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.Warning("thread %d line %d of a longer message\n", t, i);
        });
    for (auto& thread : threads) thread.join();
    std::istringstream lines(LogText());
    std::regex whole(R"(\[Time: [^;]+; PID: 0x[0-9a-f]{8}; TID:0x[0-9a-f]{8}\] Warning: \tthread \d line \d+ of a longer message)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogTest, EventSourceThatCantBeRegisteredLeavesOneTraceLine) {
    SetLevel(Value::Number("LogLevel", 3));
    environment_.ModuleFileName.clear();  // no source name to register under
    glasspane::CLog log(&environment_);
    log.Open(false, "nameless");
    EXPECT_FALSE(log.IsEventSourceRegistered());
    log.Error("still written\n");
    std::ifstream in(fs::path(environment_.LogFolder) / "nameless.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(Count(text, "Trace: \tCan't initialize cmlib::syslogger: \n"), 1u);
    EXPECT_EQ(Count(text, "Error: \tstill written\n"), 1u);
}

// Threads that outlive the program's entry point may write while the log
// shuts down and after: closing must not pull the stream from under a line
// being written, and later lines must not reopen the file.
TEST_F(LogTest, LinesWrittenWhileAndAfterShutdownGoNowhere) {
    SetLevel(Value::Number("LogLevel", 3));
    glasspane::CLog log(&environment_);
    log.Open();
    std::atomic<bool> shut{false};
    std::atomic<int> linesBefore{0};
    std::thread writer([&] {
        for (int afterwards = 0; afterwards < 1000;) {
            log.Warning("a late line\n");
            if (shut.load())
                ++afterwards;
            else
                linesBefore.fetch_add(1);
        }
    });
    while (linesBefore.load() < 200) std::this_thread::yield();
    log.Shutdown();
    const uintmax_t sizeAfterShutdown = fs::file_size(LogFile());
    shut.store(true);
    writer.join();
    EXPECT_EQ(fs::file_size(LogFile()), sizeAfterShutdown);
    std::string text = LogText();
    EXPECT_EQ(Count(text, cmlib::CLog::kClosedBanner), 1u);
    EXPECT_GE(Count(text, "Warning: \ta late line\n"), 200u);
}
