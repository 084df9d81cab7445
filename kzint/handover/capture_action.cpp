/*
 * Turns the words after the capture switch into a CaptureAction, and gives each destination its
 * command-line word. ParseCaptureAction reads a target word (plus a name after "output"), then at
 * most one destination word. That word is matched through DestinationWord, so the spellings live
 * in one place.
 */
#include "kzint/handover/capture_action.h"

#include <strings.h>

namespace kzint {

namespace {

bool Is(const std::string& word, const char* name) { return ::strcasecmp(word.c_str(), name) == 0; }

std::optional<CaptureAction::To> DestinationNamed(const std::string& word) {
    for (CaptureAction::To to : {CaptureAction::To::File, CaptureAction::To::Printer, CaptureAction::To::Clipboard})
        if (Is(word, std::string(DestinationWord(to)).c_str())) return to;
    return std::nullopt;
}

} // namespace

std::optional<CaptureAction> ParseCaptureAction(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    CaptureAction action;
    size_t next = 1;
    if (Is(words[0], "screen"))
        action.target = CaptureAction::Target::Screen;
    else if (Is(words[0], "window"))
        action.target = CaptureAction::Target::Window;
    else if (Is(words[0], "finder"))
        action.target = CaptureAction::Target::Finder;
    else if (Is(words[0], "output")) {
        // For {"output","HDMI-A-1","file"} the name is kept and parsing continues at index 2; an
        // empty name or one of 65 bytes is refused.
        if (words.size() < 2 || words[1].empty() || words[1].size() > kMaxOutputNameBytes) return std::nullopt;
        action.target = CaptureAction::Target::Output;
        action.output = words[1];
        next = 2;
    } else
        return std::nullopt;
    // At most one word may follow the target: {"screen","file","x"} has 3 words, more than next +
    // 1 = 2.
    if (words.size() > next + 1) return std::nullopt;
    // With no destination word, to stays Default.
    if (words.size() == next + 1) {
        auto to = DestinationNamed(words[next]);
        if (!to) return std::nullopt;
        action.to = *to;
    }
    return action;
}

std::string_view DestinationWord(CaptureAction::To to) {
    switch (to) {
    case CaptureAction::To::File: return "file";
    case CaptureAction::To::Printer: return "printer";
    case CaptureAction::To::Clipboard: return "clipboard";
    case CaptureAction::To::Default: break;
    }
    return {};
}

std::string CaptureActionUsage() {
    return "kzint /capture {screen | output NAME | window | finder} [file | clipboard | printer]";
}

} // namespace kzint
