#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmlib {

// Keeps one failure that a peer can repeat at will from flooding the log:
// per interval, the first few copies of a line are written and the rest only
// counted, then one summary line gives the count. Lines are the same when
// their kind and formatted text are; the thread id lives in the line head
// and doesn't count, numbers in the text do.
//
// Summaries are due when their interval has ended; the log asks at its next
// line and at its close, so no timer is needed. Not locked: the log calls it
// under its writer's lock.
class repeat_filter {
public:
    using clock = std::chrono::steady_clock;
    // Lines followed at once; a new one beyond them ends the one least
    // recently seen early.
    static constexpr size_t kTrackedLines = 32;

    struct summary {
        int kind = 0;
        std::string text;             // the repeated line's text
        unsigned long notWritten = 0; // copies counted, not written
        std::chrono::seconds span{};  // from the first copy to the last, rounded up
    };

    // interval 0 lets every line through; linesWritten is at least 1.
    void Configure(std::chrono::seconds interval, uint32_t linesWritten) noexcept;

    // Whether this line is written. Summaries of intervals that ended by now
    // are added to due first.
    bool Admit(int kind, std::string_view text, clock::time_point now, std::vector<summary>& due);
    // Ends every interval at once (the log closes): summaries of all lines
    // held back so far.
    void EndAll(std::vector<summary>& due);

    // The summary as the log writes it, after its line head and level word.
    static std::string Text(const summary& s);

private:
    struct entry {
        size_t hash = 0;
        int kind = 0;
        std::string text;
        clock::time_point first{}, last{};
        unsigned long seen = 0; // 0: the slot is free
    };

    void End(entry& e, std::vector<summary>& due);
    entry& FreeSlot(std::vector<summary>& due);

    std::chrono::seconds interval_{0};
    uint32_t linesWritten_ = 1;
    std::array<entry, kTrackedLines> entries_;
};

} // namespace cmlib
