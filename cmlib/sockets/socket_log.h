#pragma once
#include <cstdarg>
#include <memory>

namespace cmlib {

// The log the socket core writes to: any class with printf-style Error,
// Warning, Information and Trace reaches it through socket_log_bridge, so
// that the core is compiled once and not per log class.
class socket_log {
public:
    enum class level { error, warning, information, trace };
    virtual ~socket_log() = default;

    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Information(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write(level at, const char* format, va_list args);

protected:
    // Whether a line at this level would be written: one that would not is
    // not formatted (a Trace line goes with every accepted connection).
    virtual bool Writes(level /*at*/) const { return true; }
    // One finished message.
    virtual void Put(level at, const char* text) = 0;
};

template <class Log>
class socket_log_bridge final : public socket_log {
public:
    explicit socket_log_bridge(Log* log) : log_(log) {}

private:
    bool Writes(level at) const override {
        if (!log_) return false;
        if constexpr (requires(const Log& l) { l.WritesTraces(); })
            if (at == level::trace) return log_->WritesTraces();
        return true;
    }
    void Put(level at, const char* text) override {
        if (!log_) return;
        switch (at) {
        case level::error: log_->Error("%s", text); break;
        case level::warning: log_->Warning("%s", text); break;
        case level::information: log_->Information("%s", text); break;
        case level::trace: log_->Trace("%s", text); break;
        }
    }
    Log* log_;
};

template <class Log>
std::shared_ptr<socket_log> BridgeTo(Log* log) {
    return std::make_shared<socket_log_bridge<Log>>(log);
}

} // namespace cmlib
