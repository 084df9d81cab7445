#include "kzhook/snapshot.h"
#include "cmlib/thread/text.h"
#include "cmlib/ui/message_box.h"
#include "kzhook/capture.h"
#include "kzhook/destinations.h"
#include "kzhook/hook_resources.h"
#include "kzhook/hot_keys.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace kzhook {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

std::string AtomName(uint32_t atom) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string name;
    if (c && !xcb_connection_has_error(c)) {
        std::unique_ptr<xcb_get_atom_name_reply_t, FreeDeleter> reply(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
        if (reply)
            name.assign(xcb_get_atom_name_name(reply.get()), size_t(xcb_get_atom_name_name_length(reply.get())));
    }
    if (c) xcb_disconnect(c);
    return name;
}

} // namespace

HotKeyAction ActionOfModifiers(uint32_t modifiers, std::string label) {
    HotKeyAction action;
    action.activeWindow = modifiers & kModAlt;
    action.route = modifiers & kModShift ? Route::Printer : modifiers & kModControl ? Route::File : Route::Default;
    action.label = std::move(label);
    return action;
}

HotKeyAction ActionOfHotKey(uint32_t hotKeyId, uint32_t keyWord) {
    uint32_t modifiers = keyWord & 0xFFFF;
    std::string name = AtomName(hotKeyId);
    std::string label = "Snapshot";
    for (const HotKey& key : kHotKeys)
        if (key.atomName == name) label = std::string(key.ShortName());
    return ActionOfModifiers(modifiers, std::move(label));
}

bool TakeSnapshot(uint32_t window, Route route, std::string_view label) {
    HookSettings settings = HookSettings::Load();
    if (route == Route::Default)
        route = settings.destination == Destination::Printer ? Route::Printer : Route::File;
    glasspane::image::Picture picture = CaptureWindow(window);
    if (!picture.IsValid()) return false;
    if (route == Route::File) {
        errno = 0;
        if (SaveToFile(picture, settings, label)) return true;
        // A hot key gives no other sign: without this the picture would be
        // lost without a word.
        const std::string reason = cmlib::SystemErrorText(errno ? errno : EIO);
        // The text comes from a language module: its "%s" places are filled
        // by hand rather than trusted as a format.
        std::string text = Texts().StringOr(ids::kSaveFailed);
        size_t at = 0;
        for (const std::string& part : {settings.TargetFolder(), reason}) {
            at = text.find("%s", at);
            if (at == std::string::npos) break;
            text.replace(at, 2, part);
            at += part.size();
        }
        cmlib::ui::ShowMessageBox(text, Texts().StringOr(ids::kCaption), cmlib::ui::MessageIcon::Warning);
        return false;
    }
    if (PrintPicture(picture, settings, label)) return true;
    cmlib::ui::ShowMessageBox(Texts().StringOr(ids::kNoPrinter), Texts().StringOr(ids::kCaption),
                              cmlib::ui::MessageIcon::Warning);
    return false;
}

} // namespace kzhook
