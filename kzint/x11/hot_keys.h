#pragma once
#include "kzint/x11/x_connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace kzint::x11 {

// Global hot keys on the Print key: key grabs on the root window for every
// keycode of the Print keysym, each also with NumLock and CapsLock so that the
// lock keys do not disable them. A pressed hot key calls the handler with its
// identifier and key word (modifiers Alt 1 / Ctrl 2 / Shift 4 low, virtual
// key 0x2C high), on the thread that runs the Qt event loop.
//
// The registry opens its connection on first use. When the server does not
// answer by the reply deadline the connection is given up, and with it every
// grab made on it (a grab belongs to its connection); the call that waited
// fails with ETIMEDOUT, and the next AddAtom or Register opens a new one.
class HotKeyRegistry {
public:
    using Handler = std::function<void(uint32_t id, uint32_t keyWord)>;

    explicit HotKeyRegistry(Handler handler);
    ~HotKeyRegistry(); // unregisters every hot key
    HotKeyRegistry(const HotKeyRegistry&) = delete;
    HotKeyRegistry& operator=(const HotKeyRegistry&) = delete;

    // The atom of a name, added when missing: a hot key identifier. 0 on failure.
    uint32_t AddAtom(std::string_view name);
    // 0, or the error: EBUSY when another client holds the key, ENXIO without
    // a display or a Print key, ETIMEDOUT when the server did not answer, EIO
    // for other refusals.
    int Register(uint32_t id, uint32_t modifiers);
    void Unregister(uint32_t id);
    void UnregisterAll();

private:
    struct Entry {
        uint32_t id;
        uint32_t modifiers;
        uint16_t xModifiers;
    };
    // Opens the connection unless it has one still usable; false with errno set.
    bool Connect();
    void Disconnect();
    void Ungrab(uint16_t xModifiers);
    std::vector<uint16_t> LockVariants() const;
    void DispatchEvents();

    Handler handler_;
    std::shared_ptr<XConnection> x_;
    std::vector<uint8_t> printKeycodes_;
    uint16_t numLockMask_ = 0;
    std::vector<Entry> entries_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace kzint::x11
