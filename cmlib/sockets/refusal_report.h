#pragma once
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

// Keeps refused TLS handshakes from filling the log: per cause, the first
// refusal of an interval is a line of its own (peer, cause, the client's
// subject); the others of that interval are counted, and the next line of
// the cause (or Flush) says how many there were and the last of them. An
// unauthenticated peer can't wipe the log by presenting a new subject
// every time: the subject is no part of the cause.
class refusal_report {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{10};
    static constexpr size_t kMaxCauses = 32; // more distinct causes count as "other"
    static constexpr size_t kMaxSubject = 160;

    // The line to log now for this refusal, or empty when it is counted only.
    std::string Note(std::string_view cause, std::string_view peer, std::string_view subject,
                     clock::time_point now = clock::now());
    // Lines for the causes with refusals counted and not yet reported.
    std::vector<std::string> Flush();

private:
    struct tally {
        clock::time_point lastLine{};
        unsigned long unreported = 0;
        std::string lastPeer, lastSubject;
    };
    static std::string Printable(std::string_view text, size_t limit);
    static std::string Summary(const std::string& cause, const tally& t);

    std::map<std::string, tally, std::less<>> causes_;
};

} // namespace cmlib
