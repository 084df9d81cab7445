/*
 * Builds the log lines for refused TLS handshakes, keyed by cause. Note either returns a line to
 * log now or adds the refusal to its cause's tally. Flush turns each tally that still has counted
 * refusals into a summary line. Both use Printable and Summary.
 */
#include "cmlib/sockets/refusal_report.h"

namespace cmlib {

// Each control byte and DEL becomes '?', the text is cut at limit, and "..." marks the cut. For
// example, "ab\ncd" with limit 3 gives "ab?...".
std::string refusal_report::Printable(std::string_view text, size_t limit) {
    std::string out;
    for (unsigned char c : text.substr(0, limit)) out += c < 0x20 || c == 0x7f ? '?' : char(c);
    if (text.size() > limit) out += "...";
    return out;
}

std::string refusal_report::Summary(const std::string& cause, const tally& t) {
    std::string line =
        std::to_string(t.unreported) + " more TLS handshakes refused (" + cause + "), the last from " + t.lastPeer;
    if (!t.lastSubject.empty()) line += ", subject " + t.lastSubject;
    return line;
}

std::string refusal_report::Note(std::string_view cause, std::string_view peer, std::string_view subject,
                                 clock::time_point now) {
    std::string key = Printable(cause, 120);
    // Once 32 causes are held, each new cause is counted under "other causes", so the map never
    // holds more than 33 entries.
    if (causes_.size() >= kMaxCauses && causes_.find(key) == causes_.end()) key = "other causes";
    tally& t = causes_[key];
    // Due when this cause has never been logged or when kInterval has passed. For example, a
    // refusal at 0 s is logged, one at 4 s is counted, and one at 11 s is logged with "before it 1
    // more".
    const bool due = t.lastLine == clock::time_point{} || now - t.lastLine >= kInterval;
    if (!due) {
        ++t.unreported;
        t.lastPeer.assign(peer);
        t.lastSubject = Printable(subject, kMaxSubject);
        return {};
    }
    std::string line = "TLS handshake with " + std::string(peer) + " refused: " + Printable(cause, 120);
    if (!subject.empty()) line += ", subject " + Printable(subject, kMaxSubject);
    if (t.unreported != 0) line += "; before it " + Summary(key, t);
    t.unreported = 0;
    t.lastLine = now;
    return line;
}

// lastLine is kept, so a refusal of the same cause within the interval is still only counted.
std::vector<std::string> refusal_report::Flush() {
    std::vector<std::string> lines;
    for (auto& [cause, t] : causes_) {
        if (t.unreported != 0) lines.push_back(Summary(cause, t));
        t.unreported = 0;
    }
    return lines;
}

} // namespace cmlib
