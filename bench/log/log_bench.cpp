// What a flood of one failure costs the log: the bytes that 5,000 identical
// Error lines from 8 threads leave in the file with summarising off (every
// line written, as before) and with the default limits, and the time per line
// written (each one different) and per line held back as a repeat.
#include "cmlib/env/module_environment.h"
#include "cmlib/log/glasspane_log.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

namespace {

// A registry root and log folder of its own, gone afterwards.
class scratch {
public:
    scratch() : folder_(fs::temp_directory_path() / ("gp-log-bench-" + platform::NewUuidText())) {
        fs::create_directories(folder_);
        ::setenv("GLASSPANE_REGISTRY", (folder_ / "registry").c_str(), 1);
        ::setenv("GLASSPANE_REGISTRY_DURABLE", "0", 1);
        environment.ModuleFileName = "kzsvc";
        environment.LogFolder = (folder_ / "log").string() + "/";
    }
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    void Set(const Value& value) {
        auto key = Key::Create(Hive::LocalMachine, cmlib::kProductKey);
        if (key) key->Set(value);
    }
    uintmax_t LogBytes() const {
        uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(environment.LogFolder)) bytes += entry.file_size();
        return bytes;
    }

    cmlib::CModuleEnvironment environment;

private:
    fs::path folder_;
};

constexpr const char* kFailure = "%s [%s : %i : %s] \n%s\n";

void Fail(cmlib::CLog& log) {
    log.Error(kFailure, "security_handshake", "cmlib/sockets/openssl_server.h", 86, "Jan  1 2025 00:00:00",
              "SSL_accept error text is error:0A00009C:SSL routines::http request");
}

// 5,000 failures from 8 threads; the log's bytes afterwards.
uintmax_t FloodBytes(std::optional<Value> setting) {
    scratch s;
    if (setting) s.Set(*setting);
    {
        glasspane::CLog log(&s.environment);
        log.Open();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&log] {
                for (int i = 0; i < 625; ++i) Fail(log);
            });
        for (auto& thread : threads) thread.join();
    }
    return s.LogBytes();
}

template <typename Body>
double NanosecondsPerLine(int lines, Body body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) body(i);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / lines;
}

} // namespace

int main() {
    std::printf("5,000 identical Error lines from 8 threads\n");
    std::printf("  %-34s %10ju bytes\n", "summarising off (as before)",
                FloodBytes(Value::Number("LogRepeatSeconds", 0)));
    std::printf("  %-34s %10ju bytes\n", "default limits", FloodBytes(std::nullopt));

    constexpr int kLines = 200000;
    scratch s;
    glasspane::CLog log(&s.environment);
    log.Open();
    for (int i = 0; i < 3; ++i) Fail(log); // the copies written
    double heldBack = NanosecondsPerLine(kLines, [&](int) { Fail(log); });
    double written = NanosecondsPerLine(kLines / 10, [&](int i) { log.Error("connection %d failed\n", i); });
    double fileOnly = NanosecondsPerLine(kLines / 10, [&](int i) { log.Information("connection %d served\n", i); });
    std::printf("Time per line, one thread\n");
    std::printf("  %-34s %10.0f ns\n", "held back as a repeat", heldBack);
    std::printf("  %-34s %10.0f ns\n", "written, Error (file and event log)", written);
    std::printf("  %-34s %10.0f ns\n", "written, Information (file only)", fileOnly);
    return 0;
}
