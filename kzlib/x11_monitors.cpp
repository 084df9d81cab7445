#include "kzlib/x11_monitors.h"

#include <xcb/randr.h>

#include "kzlib/xcb_reply.h"

namespace kzlib {

std::vector<X11Monitor> x11Monitors(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<X11Monitor> monitors;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!extension || !extension->present) return monitors;
    XcbPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return monitors;
    XcbPtr<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply) return monitors;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        monitors.push_back({{}, it.data->x, it.data->y, it.data->width, it.data->height});
        names.push_back(xcb_get_atom_name(connection, it.data->name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        XcbPtr<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection, names[i], nullptr));
        if (name)
            monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                                    static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    return monitors;
}

bool isXWayland(const std::vector<X11Monitor>& monitors) {
    for (const X11Monitor& monitor : monitors)
        if (monitor.name.rfind("XWAYLAND", 0) == 0) return true;
    return false;
}

} // namespace kzlib
