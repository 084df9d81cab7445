#include "kzlib/x11_monitors.h"

#include <xcb/randr.h>

#include "kzlib/x11_wait.h"

namespace kzlib {

bool x11Monitors(Display& display, xcb_window_t root, std::vector<X11Monitor>& monitors) {
    monitors.clear();
    xcb_connection_t* connection = display.connection();
    // The extension's answer was asked for when the connection opened.
    if (!awaitAll(display)) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!extension || !extension->present) return true;
    XcbPtr<xcb_randr_query_version_reply_t> version;
    if (!awaitReply(display, xcb_randr_query_version(connection, 1, 5), version)) return false;
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return true;
    XcbPtr<xcb_randr_get_monitors_reply_t> reply;
    if (!awaitReply(display, xcb_randr_get_monitors(connection, root, 1), reply)) return false;
    if (!reply) return true;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        monitors.push_back({{}, it.data->x, it.data->y, it.data->width, it.data->height});
        names.push_back(xcb_get_atom_name(connection, it.data->name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        XcbPtr<xcb_get_atom_name_reply_t> name;
        if (!awaitReply(display, names[i], name)) return false;
        if (name)
            monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                                    static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return true;
}

bool isXWayland(const std::vector<X11Monitor>& monitors) {
    for (const X11Monitor& monitor : monitors)
        if (monitor.name.rfind("XWAYLAND", 0) == 0) return true;
    return false;
}

} // namespace kzlib
