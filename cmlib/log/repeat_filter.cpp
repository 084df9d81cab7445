/*
 * Counts identical lines over an interval in a fixed table of slots and decides which copies are
 * written. Admit first ends slots whose interval has run out. It then counts the line in its slot,
 * or takes a free or least recently seen slot for it. Ended slots with copies held back become
 * summaries in due, which Text turns into the line the log writes.
 */
#include "cmlib/log/repeat_filter.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace cmlib {

namespace {

size_t HashOf(int kind, std::string_view text) noexcept {
    // The kind is mixed in so that the same text at two levels usually hashes apart; kind and text
    // are still compared.
    return std::hash<std::string_view>{}(text) ^ (size_t(kind) * 0x9e3779b97f4a7c15ull);
}

std::chrono::seconds RoundedUp(repeat_filter::clock::duration d) {
    // Example: 0.2 s becomes 1 s and 2.1 s becomes 3 s; the result is never 0.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(d);
    return std::max(seconds, std::chrono::seconds(1));
}

} // namespace

void repeat_filter::Configure(std::chrono::seconds interval, uint32_t linesWritten) noexcept {
    interval_ = interval;
    // 0 is raised to 1, so the first copy is always written.
    linesWritten_ = std::max<uint32_t>(linesWritten, 1);
}

bool repeat_filter::Admit(int kind, std::string_view text, clock::time_point now, std::vector<summary>& due) {
    if (interval_.count() == 0) return true;
    for (entry& e : entries_)
        if (e.seen != 0 && now - e.first >= interval_) End(e, due);
    const size_t hash = HashOf(kind, text);
    for (entry& e : entries_)
        if (e.seen != 0 && e.hash == hash && e.kind == kind && e.text == text) {
            e.last = now;
            // With 3 lines written, copies 1 to 3 return true; from the fourth on they are only
            // counted.
            return ++e.seen <= linesWritten_;
        }
    entry& fresh = FreeSlot(due);
    fresh.hash = hash;
    fresh.kind = kind;
    fresh.text.assign(text);
    fresh.first = fresh.last = now;
    fresh.seen = 1;
    return true;
}

void repeat_filter::EndAll(std::vector<summary>& due) {
    for (entry& e : entries_)
        if (e.seen != 0) End(e, due);
}

void repeat_filter::End(entry& e, std::vector<summary>& due) {
    // A slot with no copy held back ends without a summary.
    if (e.seen > linesWritten_)
        due.push_back({e.kind, std::move(e.text), e.seen - linesWritten_, RoundedUp(e.last - e.first)});
    e.seen = 0;
    e.text.clear();
}

repeat_filter::entry& repeat_filter::FreeSlot(std::vector<summary>& due) {
    // A line that keeps coming back stays; lines seen once give way first.
    auto byLastUse = [](const entry& a, const entry& b) {
        // Free slots come first, then the slot seen longest ago.
        if ((a.seen == 0) != (b.seen == 0)) return a.seen == 0;
        return a.last < b.last;
    };
    entry& slot = *std::min_element(entries_.begin(), entries_.end(), byLastUse);
    if (slot.seen != 0) End(slot, due);
    return slot;
}

std::string repeat_filter::Text(const summary& s) {
    char counts[96];
    std::snprintf(counts, sizeof counts, "Repeated %lu more %s in %lld s: ", s.notWritten,
                  s.notWritten == 1 ? "time" : "times", static_cast<long long>(s.span.count()));
    std::string text = counts + s.text;
    if (text.back() != '\n') text += '\n';
    return text;
}

} // namespace cmlib
