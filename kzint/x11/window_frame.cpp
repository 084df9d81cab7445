#include "kzint/x11/window_frame.h"
#include "kzint/x11/reply_deadline.h"

#include <algorithm>

namespace kzint::x11 {

namespace {

void ClearTree(const XConnection& x, xcb_window_t window) {
    xcb_clear_area(x.Get(), 1, window, 0, 0, 0, 0);
    auto tree = AwaitReply<xcb_query_tree_reply_t>(x, xcb_query_tree(x.Get(), window));
    if (!tree) return;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0, n = xcb_query_tree_children_length(tree.get()); i < n; ++i) ClearTree(x, children[i]);
}

} // namespace

bool DrawFrame(const XConnection& x, xcb_window_t window, int width) {
    if (!x.Ok() || window == XCB_WINDOW_NONE) return false;
    auto geometry = AwaitReply<xcb_get_geometry_reply_t>(x, xcb_get_geometry(x.Get(), window));
    if (!geometry) return false;
    xcb_gcontext_t gc = xcb_generate_id(x.Get());
    const uint32_t values[] = {x.Screen()->black_pixel, uint32_t(width), XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_void_cookie_t created = xcb_create_gc_checked(
        x.Get(), gc, window, XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_SUBWINDOW_MODE, values);
    // Once the server has answered, the check reads what it said without waiting.
    if (!AwaitAll(x)) return false;
    if (Reply<xcb_generic_error_t> error{xcb_request_check(x.Get(), created)}) return false;
    // A line of width w is centred on its path: inset by half of it so all of it lands inside.
    const int inset = width / 2;
    xcb_rectangle_t frame{int16_t(inset), int16_t(inset), uint16_t(std::max(0, geometry->width - 1 - 2 * inset)),
                          uint16_t(std::max(0, geometry->height - 1 - 2 * inset))};
    xcb_poly_rectangle(x.Get(), window, gc, 1, &frame);
    xcb_free_gc(x.Get(), gc);
    // The frame is on the screen before the pointer moves on.
    return AwaitAll(x);
}

void RemoveFrame(const XConnection& x, xcb_window_t window) {
    if (!x.Ok() || window == XCB_WINDOW_NONE) return;
    ClearTree(x, window);
    AwaitAll(x);
}

} // namespace kzint::x11
