/*
 * Answers questions about X windows: which window lies under a point, whether one exists or can be
 * drawn on, and its parent, top level, class and rectangle. It can also raise a window to the
 * front. Each query is one or two requests waited for through AwaitReply, so every wait ends by
 * the reply deadline, and a failed wait turns the answer into none, false, an empty string or no
 * rectangle. Upward walks go through ParentOf and stop at the root.
 */
#include "kzint/x11/window_query.h"
#include "kzint/x11/reply_deadline.h"

#include <cstring>

namespace kzint::x11 {

namespace {

// Null both for a window that no longer exists and for a wait that failed.
Reply<xcb_get_window_attributes_reply_t> Attributes(const XConnection& x, xcb_window_t window) {
    return AwaitReply<xcb_get_window_attributes_reply_t>(x, xcb_get_window_attributes(x.Get(), window));
}

} // namespace

xcb_window_t WindowFromPoint(const XConnection& x, int rootX, int rootY) {
    if (!x.Ok()) return XCB_WINDOW_NONE;
    xcb_window_t found = XCB_WINDOW_NONE;
    // Example: over a viewable frame holding a viewable client, the walk goes root, then frame,
    // then client; found stays none when the root's child under the point is unmapped.
    xcb_window_t current = x.Root();
    // Descend through the topmost viewable child that holds the point. An
    // input-only child has nothing to draw on or capture: what lies beneath
    // it is the window the pointer is over.
    for (;;) {
        auto at = AwaitReply<xcb_translate_coordinates_reply_t>(
            x, xcb_translate_coordinates(x.Get(), x.Root(), current, int16_t(rootX), int16_t(rootY)));
        // child is none once no child of current holds the point, which makes current the deepest
        // window.
        if (!at || at->child == XCB_WINDOW_NONE) break;
        auto attributes = Attributes(x, at->child);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            break;
        // The accepted child becomes the next coordinate space, so found only ever holds windows
        // that passed the checks.
        found = current = at->child;
    }
    return found;
}

bool IsWindow(const XConnection& x, xcb_window_t window) {
    // Existence is tested by asking for attributes: a window that is gone gives an X error and a
    // null reply.
    return x.Ok() && window != XCB_WINDOW_NONE && Attributes(x, window) != nullptr;
}

bool IsDrawableWindow(const XConnection& x, xcb_window_t window) {
    if (!x.Ok() || window == XCB_WINDOW_NONE) return false;
    auto attributes = Attributes(x, window);
    return attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

xcb_window_t ParentOf(const XConnection& x, xcb_window_t window) {
    if (!x.Ok()) return XCB_WINDOW_NONE;
    auto tree = AwaitReply<xcb_query_tree_reply_t>(x, xcb_query_tree(x.Get(), window));
    // None both when the window is gone and when the wait failed, which ends every upward walk
    // that uses it.
    return tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_window_t TopLevelOf(const XConnection& x, xcb_window_t window) {
    while (x.Ok() && window != XCB_WINDOW_NONE && window != x.Root()) {
        xcb_window_t parent = ParentOf(x, window);
        // Stops at the window whose parent is the root; for the root itself, or when a parent
        // lookup gives none, the result is none.
        if (parent == x.Root()) return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

std::string ClassName(const XConnection& x, xcb_window_t window) {
    while (x.Ok() && window != XCB_WINDOW_NONE) {
        auto property = AwaitReply<xcb_get_property_reply_t>(
            x, xcb_get_property(x.Get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        // At most 256 32-bit units are asked for, and the strings are read only from a non-empty
        // value in format 8.
        if (property && property->format == 8 && xcb_get_property_value_length(property.get()) > 0) {
            // "instance\0class\0": the class is the second string.
            const char* value = static_cast<const char*>(xcb_get_property_value(property.get()));
            size_t length = size_t(xcb_get_property_value_length(property.get()));
            // strnlen bounds both scans by the property length, since the value need not end in a
            // null; e.g. "xterm\0XTerm\0" (12 bytes) gives first 5 and returns "XTerm". An
            // instance string alone fails the test and moves on to the parent.
            size_t first = strnlen(value, length);
            if (first + 1 < length)
                return std::string(value + first + 1, strnlen(value + first + 1, length - first - 1));
        }
        // The root is checked but never left.
        if (window == x.Root()) break;
        window = ParentOf(x, window);
    }
    return {};
}

std::optional<ScreenRect> WindowRect(const XConnection& x, xcb_window_t window) {
    if (!x.Ok()) return std::nullopt;
    // Both requests go out before either wait, so the two answers cost one round trip.
    auto geometryCookie = xcb_get_geometry(x.Get(), window);
    auto originCookie = xcb_translate_coordinates(x.Get(), window, x.Root(), 0, 0);
    auto geometry = AwaitReply<xcb_get_geometry_reply_t>(x, geometryCookie);
    auto origin = AwaitReply<xcb_translate_coordinates_reply_t>(x, originCookie);
    if (!geometry || !origin) return std::nullopt;
    // Example: origin (100, 50) and size 640×480 give right 740 and bottom 530.
    return ScreenRect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
}

void BringToFront(const XConnection& x, xcb_window_t window) {
    // A window that is gone gets no requests.
    if (!IsWindow(x, window)) return;
    xcb_map_window(x.Get(), window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.Get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(x.Get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    // Without the _NET_ACTIVE_WINDOW atom, only the direct map, raise and focus requests are sent.
    if (xcb_atom_t active = x.Atom("_NET_ACTIVE_WINDOW", ReplyDeadline()); active != XCB_ATOM_NONE) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = active;
        message.data.data32[0] = 2; // from a pager: the request is the user's own
        // A client message sent to the root with the substructure masks is the form a window
        // manager listens for.
        xcb_send_event(x.Get(), 0, x.Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // The requests must reach the server before the caller exits.
    AwaitAll(x);
}

} // namespace kzint::x11
