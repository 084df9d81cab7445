#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace glasspane::image {

// A second thread for one picture's work: the caller hands it a job, does
// its own share meanwhile and waits for the job. Started on first use, ended
// with its owner.
class HelperThread {
public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // False when no thread could be started: then nothing runs.
    bool Start(std::function<void()> job);
    void Wait();

private:
    void Loop();

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace glasspane::image
