#pragma once
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace cmlib::testing {

// A log with the process log's interface that keeps its lines in memory (and
// optionally appends them to a file), so that tests can look for them.
class memory_log {
public:
    // keepLines false: only the file gets them (a long-running server).
    explicit memory_log(int level = 3, std::string filePath = {}, bool keepLines = true)
        : level_(level), filePath_(std::move(filePath)), keepLines_(keepLines) {}

    void Error(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Write(0, "Error: \t", format, args);
        va_end(args);
    }
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Write(1, "Warning: \t", format, args);
        va_end(args);
    }
    void Information(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Write(1, "Information: \t", format, args);
        va_end(args);
    }
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Write(3, "Trace: \t", format, args);
        va_end(args);
    }

    // Messages written so far, without the level word.
    std::vector<std::string> Lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // How many messages contain text.
    size_t Count(const std::string& text) const {
        std::lock_guard guard(lock_);
        size_t n = 0;
        for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string All() const {
        std::lock_guard guard(lock_);
        std::string all;
        for (const auto& line : lines_) all += line;
        return all;
    }

private:
    void Write(int level, const char* word, const char* format, va_list args) {
        if (level > level_) return;
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard guard(lock_);
        if (keepLines_) lines_.emplace_back(text);
        if (!filePath_.empty()) {
            if (FILE* file = std::fopen(filePath_.c_str(), "a")) {
                std::fprintf(file, "%s%s", word, text);
                std::fclose(file);
            }
        }
    }

    int level_;
    std::string filePath_;
    bool keepLines_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace cmlib::testing
