#include "registry_fixture.h"

#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace platform::registry;

namespace {

// Every write rewrites the whole values file, so the test is quadratic in the
// count; the sanitizer build, many times slower, checks the same with fewer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWritesPerProcess = 250;
#else
constexpr int kWritesPerProcess = 1000;
#endif

std::string ValueName(int writer, int i) { return "W" + std::to_string(writer) + "-" + std::to_string(i); }

pid_t StartWriter(int writer) {
    pid_t child = ::fork();
    if (child != 0) return child;
    auto key = Key::Open(Hive::LocalMachine, "Shared", Access::Write);
    if (!key) ::_exit(1);
    for (int i = 0; i < kWritesPerProcess; ++i)
        if (!key->Set(Value::Number(ValueName(writer, i), uint32_t(i)))) ::_exit(2);
    ::_exit(0);
}

// Kills and reaps writers still running when a failed assertion leaves the test.
struct WriterGuard {
    pid_t pids[2];
    ~WriterGuard() {
        for (pid_t pid : pids) {
            if (pid <= 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST_F(RegistryTest, TwoWritingProcessesLoseNothingAndReadersSeeWholeFiles) {
    ASSERT_TRUE(Key::Create(Hive::LocalMachine, "Shared"));
    WriterGuard writers{{StartWriter(1), StartWriter(2)}};
    ASSERT_GT(writers.pids[0], 0);
    ASSERT_GT(writers.pids[1], 0);

    auto key = Key::Open(Hive::LocalMachine, "Shared", Access::Read);
    ASSERT_TRUE(key);
    size_t reads = 0, lastCount = 0;
    int running = 2;
    int statuses[2] = {-1, -1};
    while (running > 0) {
        Error error;
        auto values = key->Values(&error);
        ASSERT_TRUE(values) << "read " << reads << ": " << error.text;
        // Every read is a whole file: nothing lost since the last one, every value intact.
        ASSERT_GE(values->size(), lastCount);
        for (const auto& value : *values) {
            auto number = value.AsDword();
            ASSERT_TRUE(number) << value.name;
            ASSERT_EQ(value.name.substr(value.name.find('-') + 1), std::to_string(*number));
        }
        lastCount = values->size();
        ++reads;
        // Leave the writers most of the two cores.
        ::usleep(1000);
        for (int i = 0; i < 2; ++i) {
            if (writers.pids[i] <= 0) continue;
            if (::waitpid(writers.pids[i], &statuses[i], WNOHANG) == writers.pids[i]) {
                writers.pids[i] = 0;
                --running;
            }
        }
    }
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
    EXPECT_TRUE(WIFEXITED(statuses[1]) && WEXITSTATUS(statuses[1]) == 0) << statuses[1];
    EXPECT_GT(reads, 1u);

    auto values = key->Values();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), size_t(2 * kWritesPerProcess));
    // Each writer's values appear in the order it wrote them.
    for (int writer = 1; writer <= 2; ++writer) {
        int next = 0;
        for (const auto& value : *values)
            if (value.name.starts_with("W" + std::to_string(writer) + "-")) {
                EXPECT_EQ(value.name, ValueName(writer, next++));
            }
        EXPECT_EQ(next, kWritesPerProcess);
    }
}
