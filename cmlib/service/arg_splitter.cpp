#include "cmlib/service/arg_splitter.h"

namespace cmlib {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Takes one entry starting at pos; returns false for a quote that never closes.
bool TakeEntry(std::string_view line, size_t& pos, std::string& entry) {
    if (line[pos] == '"') {
        size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) {
            entry = line.substr(pos + 1);
            pos = line.size();
            return false;
        }
        entry = line.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        return true;
    }
    size_t end = pos;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    entry = line.substr(pos, end - pos);
    pos = end < line.size() ? end + 1 : end;
    return true;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line, size_t maxEntries) {
    std::vector<std::string> entries;
    if (maxEntries == 0 || line.empty()) return entries;
    size_t pos = 0;
    std::string entry;
    if (line[0] == '"') {
        // The program path in quotes must be closed and not empty of what follows.
        if (line.size() < 2 || !TakeEntry(line, pos, entry)) return entries;
    } else {
        TakeEntry(line, pos, entry);
    }
    entries.push_back(entry);
    while (entries.size() < maxEntries) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size()) break;
        // A later argument without its closing quote runs to the end of the text.
        TakeEntry(line, pos, entry);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace cmlib
