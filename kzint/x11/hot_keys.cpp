/*
 * Grabs the Print key on the root window under chosen modifier sets and turns presses into handler
 * calls. Connect opens the X connection lazily, reads the keyboard and modifier maps once to find
 * the Print keycodes and the NumLock bit, and hooks a socket notifier so that DispatchEvents runs
 * on the Qt event loop. Register grabs every Print keycode with each lock variant, waits with
 * AwaitAll, then reads each grab's error; a refused set is ungrabbed and not recorded. entries_,
 * printKeycodes_ and numLockMask_ describe the current connection, and Disconnect clears them
 * together.
 */
#include "kzint/x11/hot_keys.h"
#include "kzhook/hot_keys.h"
#include "kzint/x11/reply_deadline.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace kzint::x11 {

namespace {

constexpr xcb_keysym_t kPrintKeysym = 0xff61;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr uint8_t kBadAccess = 10;
// Only Shift, Control and Mod1 count when a press is matched, so lock bits and other modifiers in
// the event state never keep a hot key from firing.
constexpr uint16_t kHotKeyModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Flags other than Alt, Control and Shift are dropped.
uint16_t ToX(uint32_t modifiers) {
    uint16_t mask = 0;
    if (modifiers & kzhook::kModAlt) mask |= XCB_MOD_MASK_1;
    if (modifiers & kzhook::kModControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kzhook::kModShift) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

// The keycodes that have the keysym in any of their columns.
std::vector<uint8_t> KeycodesOf(const xcb_get_keyboard_mapping_reply_t& mapping, uint8_t firstKeycode,
                                xcb_keysym_t keysym) {
    std::vector<uint8_t> codes;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(&mapping);
    const int perCode = mapping.keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(&mapping);
    // A keysyms_per_keycode of zero would divide by zero below; the guard makes the loop do
    // nothing instead.
    for (int i = 0; perCode > 0 && i < length; ++i)
        if (symbols[i] == keysym) {
            // Index i belongs to keycode firstKeycode + i / perCode; e.g. with 4 per code, index 9
            // is the third code. Matches of one code come in a row, so comparing with back() keeps
            // each code once.
            const auto code = uint8_t(firstKeycode + i / perCode);
            if (codes.empty() || codes.back() != code) codes.push_back(code);
        }
    return codes;
}

} // namespace

HotKeyRegistry::HotKeyRegistry(Handler handler) : handler_(std::move(handler)) {}

HotKeyRegistry::~HotKeyRegistry() { UnregisterAll(); }

bool HotKeyRegistry::Connect() {
    // A connection that is still usable is kept along with its grabs; any other one is dropped
    // before a new one opens.
    if (x_ && x_->Usable()) return true;
    Disconnect();
    x_ = XConnection::Open(ReplyDeadline());
    if (!x_) return false;
    const xcb_setup_t* setup = xcb_get_setup(x_->Get());
    const auto keyboard = AwaitReply<xcb_get_keyboard_mapping_reply_t>(
        *x_,
        xcb_get_keyboard_mapping(x_->Get(), setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)));
    // The modifier map is asked for only after the keyboard map arrived, so a null here covers a
    // failure of either.
    const auto modifiers =
        keyboard ? AwaitReply<xcb_get_modifier_mapping_reply_t>(*x_, xcb_get_modifier_mapping(x_->Get())) : nullptr;
    if (!modifiers) {
        // A connection that is still usable means the server answered with an error (EIO);
        // otherwise the wait's errno is kept across Disconnect.
        const int error = x_->Usable() ? EIO : errno;
        Disconnect();
        errno = error;
        return false;
    }
    printKeycodes_ = KeycodesOf(*keyboard, setup->min_keycode, kPrintKeysym);
    const std::vector<uint8_t> numLock = KeycodesOf(*keyboard, setup->min_keycode, kNumLockKeysym);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The modifier map holds eight rows of keycodes_per_modifier codes, and the row holding a
    // NumLock keycode gives its bit, e.g. row 4 gives 1 << 4. If several rows match, the last one
    // wins.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < perModifier; ++k)
            if (std::find(numLock.begin(), numLock.end(), codes[modifier * perModifier + k]) != numLock.end())
                numLockMask_ = uint16_t(1u << modifier);
    // The socket's readiness drives DispatchEvents; events read off the socket while waiting for
    // replies don't make it readable again, which is why Register adds a timer.
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_->Get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { DispatchEvents(); });
    return true;
}

void HotKeyRegistry::Disconnect() {
    // The grabs belong to the connection and end with it.
    notifier_.reset();
    entries_.clear();
    printKeycodes_.clear();
    numLockMask_ = 0;
    x_.reset();
}

uint32_t HotKeyRegistry::AddAtom(std::string_view name) {
    // A none atom on a connection that has been given up means the wait failed; the connection is
    // dropped so that the next call reconnects.
    if (!Connect()) return 0;
    const xcb_atom_t atom = x_->Atom(std::string(name).c_str(), ReplyDeadline());
    if (atom == XCB_ATOM_NONE && !x_->Usable()) {
        Disconnect();
        errno = ETIMEDOUT;
    }
    return atom;
}

std::vector<uint16_t> HotKeyRegistry::LockVariants() const {
    // Each hot key is grabbed once per lock state: none and Lock, plus NumLock and both when
    // NumLock is mapped, which makes 2 or 4 variants.
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_) {
        variants.push_back(numLockMask_);
        variants.push_back(uint16_t(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

int HotKeyRegistry::Register(uint32_t id, uint32_t modifiers) {
    // Connect's errno tells a server that timed out from a missing display; every other failure is
    // ENXIO.
    if (!Connect()) return errno == ETIMEDOUT ? ETIMEDOUT : ENXIO;
    if (printKeycodes_.empty()) return ENXIO;
    const uint16_t xModifiers = ToX(modifiers);
    std::vector<xcb_void_cookie_t> cookies;
    // One checked grab per keycode and lock variant, all sent before any check; e.g. 2 Print
    // keycodes with NumLock mapped make 8 requests.
    for (uint8_t keycode : printKeycodes_)
        for (uint16_t locks : LockVariants())
            cookies.push_back(xcb_grab_key_checked(x_->Get(), 1, x_->Root(), uint16_t(xModifiers | locks), keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Once the server has answered, the checks read what it said without waiting.
    if (!AwaitAll(*x_)) {
        // A failed wait loses the connection, and the grabs of every other hot key go with it.
        const int error = errno;
        Disconnect();
        return error;
    }
    int result = 0;
    for (xcb_void_cookie_t cookie : cookies) {
        Reply<xcb_generic_error_t> error(xcb_request_check(x_->Get(), cookie));
        // Only the first error counts; BadAccess means another client holds that combination.
        if (error && result == 0) result = error->error_code == kBadAccess ? EBUSY : EIO;
    }
    if (result != 0) {
        // All or nothing: the variants that did succeed are released, so no partial hot key stays
        // held.
        Ungrab(xModifiers);
    } else {
        // The id is not checked against earlier entries; registering the same id twice adds two
        // entries.
        entries_.push_back({id, modifiers, xModifiers});
    }
    // Reading the replies may have queued key events the notifier won't report again.
    QTimer::singleShot(0, notifier_.get(), [this] { DispatchEvents(); });
    return result;
}

void HotKeyRegistry::Ungrab(uint16_t xModifiers) {
    // Without a usable connection there is nothing to release, since a dropped connection took its
    // grabs with it. The ungrabs are flushed but not waited for.
    if (!x_ || !x_->Usable()) return;
    for (uint8_t keycode : printKeycodes_)
        for (uint16_t locks : LockVariants())
            xcb_ungrab_key(x_->Get(), keycode, x_->Root(), uint16_t(xModifiers | locks));
    xcb_flush(x_->Get());
}

void HotKeyRegistry::Unregister(uint32_t id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    // An unknown id is ignored, and only the first entry with the id is removed.
    if (it == entries_.end()) return;
    Ungrab(it->xModifiers);
    entries_.erase(it);
}

// Each round removes the front entry, so the loop ends after as many rounds as there are entries.
void HotKeyRegistry::UnregisterAll() {
    while (!entries_.empty()) Unregister(entries_.front().id);
}

void HotKeyRegistry::DispatchEvents() {
    // No connection yet, or none since Disconnect: there is nothing to read.
    if (!x_) return;
    if (!x_->Ok()) {
        // A broken connection's socket stays readable: stop listening to it.
        Disconnect();
        return;
    }
    // Drains every queued event without blocking; masking the high bit of response_type counts
    // presses sent by other clients as well.
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(x_->Get())}) {
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) continue;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        // Modifier keys arrive too while a grab is active: only Print counts.
        if (std::find(printKeycodes_.begin(), printKeycodes_.end(), press->detail) == printKeycodes_.end()) continue;
        // Lock bits are masked off to match the lock variants that were grabbed: Print with Ctrl
        // and NumLock on matches an entry registered for Ctrl alone.
        const uint16_t pressed = press->state & kHotKeyModifierMask;
        for (const Entry& entry : entries_) {
            if (entry.xModifiers != pressed) continue;
            // The handler may run a nested event loop (a message box); copy what it needs.
            const uint32_t id = entry.id, word = kzhook::HotKeyWord(entry.modifiers);
            handler_(id, word);
            // The first entry with the same modifier set handles the press; stopping here also
            // avoids walking entries_ after the handler, which may have changed it.
            break;
        }
    }
}

} // namespace kzint::x11
