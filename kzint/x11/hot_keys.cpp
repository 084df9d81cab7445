#include "kzint/x11/hot_keys.h"
#include "kzhook/hot_keys.h"
#include "kzint/x11/reply_deadline.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cerrno>

namespace kzint::x11 {

namespace {

constexpr xcb_keysym_t kPrintKeysym = 0xff61;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr uint8_t kBadAccess = 10;
constexpr uint16_t kHotKeyModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

uint16_t ToX(uint32_t modifiers) {
    uint16_t mask = 0;
    if (modifiers & kzhook::kModAlt) mask |= XCB_MOD_MASK_1;
    if (modifiers & kzhook::kModControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kzhook::kModShift) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

std::vector<uint8_t> KeycodesOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<uint8_t> codes;
    Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols, keysym));
    for (xcb_keycode_t* code = list.get(); code && *code != XCB_NO_SYMBOL; ++code) codes.push_back(*code);
    return codes;
}

} // namespace

HotKeyRegistry::HotKeyRegistry(Handler handler) : handler_(std::move(handler)) {
    if (!x_.Ok()) return;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(x_.Get()));
    if (!symbols) return;
    printKeycodes_ = KeycodesOf(symbols.get(), kPrintKeysym);
    std::vector<uint8_t> numLock = KeycodesOf(symbols.get(), kNumLockKeysym);

    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(x_.Get(), xcb_get_modifier_mapping(x_.Get()), nullptr));
    if (mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < perModifier; ++k)
                if (std::find(numLock.begin(), numLock.end(), codes[modifier * perModifier + k]) != numLock.end())
                    numLockMask_ = uint16_t(1u << modifier);
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_.Get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { DispatchEvents(); });
}

HotKeyRegistry::~HotKeyRegistry() { UnregisterAll(); }

uint32_t HotKeyRegistry::AddAtom(std::string_view name) {
    return x_.Atom(std::string(name).c_str(), x11::ReplyDeadline());
}

std::vector<uint16_t> HotKeyRegistry::LockVariants() const {
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_) {
        variants.push_back(numLockMask_);
        variants.push_back(uint16_t(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

int HotKeyRegistry::Register(uint32_t id, uint32_t modifiers) {
    if (!x_.Ok() || printKeycodes_.empty()) return ENXIO;
    const uint16_t xModifiers = ToX(modifiers);
    std::vector<xcb_void_cookie_t> cookies;
    for (uint8_t keycode : printKeycodes_)
        for (uint16_t locks : LockVariants())
            cookies.push_back(xcb_grab_key_checked(x_.Get(), 1, x_.Root(), uint16_t(xModifiers | locks), keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    int result = 0;
    for (xcb_void_cookie_t cookie : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(x_.Get(), cookie));
        if (error && result == 0) result = error->error_code == kBadAccess ? EBUSY : EIO;
    }
    if (result != 0) {
        Ungrab(xModifiers);
    } else {
        entries_.push_back({id, modifiers, xModifiers});
    }
    // Reading the replies may have queued key events the notifier won't report again.
    QTimer::singleShot(0, notifier_.get(), [this] { DispatchEvents(); });
    return result;
}

void HotKeyRegistry::Ungrab(uint16_t xModifiers) {
    for (uint8_t keycode : printKeycodes_)
        for (uint16_t locks : LockVariants())
            xcb_ungrab_key(x_.Get(), keycode, x_.Root(), uint16_t(xModifiers | locks));
    xcb_flush(x_.Get());
}

void HotKeyRegistry::Unregister(uint32_t id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    Ungrab(it->xModifiers);
    entries_.erase(it);
}

void HotKeyRegistry::UnregisterAll() {
    while (!entries_.empty()) Unregister(entries_.front().id);
}

void HotKeyRegistry::DispatchEvents() {
    if (!x_.Ok()) return;
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(x_.Get())}) {
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) continue;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        // Modifier keys arrive too while a grab is active: only Print counts.
        if (std::find(printKeycodes_.begin(), printKeycodes_.end(), press->detail) == printKeycodes_.end()) continue;
        const uint16_t pressed = press->state & kHotKeyModifierMask;
        for (const Entry& entry : entries_) {
            if (entry.xModifiers != pressed) continue;
            // The handler may run a nested event loop (a message box); copy what it needs.
            const uint32_t id = entry.id, word = kzhook::HotKeyWord(entry.modifiers);
            handler_(id, word);
            break;
        }
    }
}

} // namespace kzint::x11
