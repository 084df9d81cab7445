/*
 * Fills %s places in message texts, shows failure boxes, and forwards outcomes to a single
 * registered listener. The listener's function and context share one mutex, so a change through
 * SetOutcomeListener never races an Announce that is calling the old pair.
 */
#include "kzhook/user_messages.h"
#include "cmlib/ui/message_box.h"
#include "kzhook/hook_resources.h"

#include <mutex>

namespace kzhook {

namespace {

struct Listener {
    std::mutex lock;
    kzhook_outcome_listener function = nullptr;
    void* context = nullptr;
};

Listener& TheListener() {
    static Listener listener;
    return listener;
}

} // namespace

// Each %s is filled in turn, and the search resumes after the inserted text, so a part that
// contains %s is not filled again. For example "a %s b %s" with {"x"} gives "a x b %s", and extra
// parts are ignored.
std::string FillPlaces(std::string text, std::initializer_list<std::string> parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, part);
        at += part.size();
    }
    return text;
}

void ReportFailure(const std::string& text) {
    // Boxes run on the thread of the event loop, so a plain flag suffices.
    static bool showing = false;
    // A failure reported while a box is already showing is dropped, not stacked.
    if (showing) return;
    showing = true;
    cmlib::ui::ShowMessageBox(text, Texts().StringOr(ids::kCaption), cmlib::ui::MessageIcon::Warning);
    showing = false;
}

// Returns false when no listener is set. The listener runs under the lock, so SetOutcomeListener
// waits until it returns.
bool Announce(const kzhook_outcome& outcome) {
    Listener& listener = TheListener();
    std::lock_guard guard(listener.lock);
    if (!listener.function) return false;
    listener.function(listener.context, &outcome);
    return true;
}

// Passing a null function clears the listener, and Announce then returns false.
void SetOutcomeListener(kzhook_outcome_listener function, void* context) {
    Listener& listener = TheListener();
    std::lock_guard guard(listener.lock);
    listener.function = function;
    listener.context = context;
}

} // namespace kzhook
