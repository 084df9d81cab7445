// Holds the Print key grab that kzint's hot keys need, from another client.
#pragma once
#include "kzlib/tests/x_scene.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace kzint_test {

inline constexpr xcb_keysym_t kPrintKeysym = 0xff61;

// Grabs every keycode of Print with the modifiers on the root window; false
// when the keyboard mapping can't be read.
inline bool GrabPrintKey(kzlib_test::XScene& holder, uint16_t modifiers) {
    xcb_connection_t* x = holder.connection();
    const xcb_setup_t* setup = xcb_get_setup(x);
    auto* mapping = xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (!mapping) return false;
    xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    const int codes = xcb_get_keyboard_mapping_keysyms_length(mapping) / perCode;
    for (int i = 0; i < codes; ++i)
        if (syms[i * perCode] == kPrintKeysym)
            xcb_grab_key(x, 1, holder.screen().root, modifiers, uint8_t(setup->min_keycode + i), XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC);
    std::free(mapping);
    holder.sync();
    return true;
}

} // namespace kzint_test
