/*
 * Maps a window the user picked, or asked about, to the managed client it stands for. It walks the
 * X tree with queries that each wait no longer than the reply deadline. ResolvePickedWindow climbs
 * to the root's child. When that top level is not itself a client, ClientBelow searches breadth
 * first beneath it for a window carrying WM_STATE, and IsSelfOrAncestor keeps the picked window
 * when it already lies inside that client. TopLevelClientOf builds on the resolved window, while
 * CaptureWindowOf goes the other way, from a client out to the top level that holds it.
 */
#include "kzint/x11/client_window.h"
#include "kzint/x11/reply_deadline.h"
#include "kzint/x11/window_query.h"

#include <deque>
#include <vector>

namespace kzint::x11 {

namespace {

// Frames are shallow (three or four levels in the usual managers); a bound
// keeps a strange tree from costing many round trips.
constexpr int kMaxSearchedWindows = 256;

// Gives an empty list both for a window without children and for a failed or timed-out query, so
// the search treats either one as a leaf.
std::vector<xcb_window_t> ChildrenOf(const XConnection& x, xcb_window_t window) {
    auto tree = AwaitReply<xcb_query_tree_reply_t>(x, xcb_query_tree(x.Get(), window));
    if (!tree) return {};
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The nearest window at or below top that carries WM_STATE, breadth first.
xcb_window_t ClientBelow(const XConnection& x, xcb_window_t top) {
    std::deque<xcb_window_t> pending{top};
    // searched counts windows taken from the queue, so at most kMaxSearchedWindows are examined
    // however much the queue grows; e.g. a frame with 300 descendants and no WM_STATE anywhere
    // ends with none after 256 of them.
    for (int searched = 0; !pending.empty() && searched < kMaxSearchedWindows; ++searched) {
        xcb_window_t window = pending.front();
        pending.pop_front();
        // Testing before expanding makes the shallowest client win, and a client's own children
        // are never queued.
        if (IsManagedClient(x, window)) return window;
        for (xcb_window_t child : ChildrenOf(x, window)) pending.push_back(child);
    }
    return XCB_WINDOW_NONE;
}

// True when ancestor is window itself or one of its ancestors below the root; a failed ParentOf
// gives none and ends the walk with false.
bool IsSelfOrAncestor(const XConnection& x, xcb_window_t ancestor, xcb_window_t window) {
    while (window != XCB_WINDOW_NONE && window != x.Root()) {
        if (window == ancestor) return true;
        window = ParentOf(x, window);
    }
    return false;
}

} // namespace

bool IsManagedClient(const XConnection& x, xcb_window_t window) {
    const xcb_atom_t wmState = x.Atom("WM_STATE", ReplyDeadline(), true);
    // With no WM_STATE atom no window can carry the property, so the answer is false without a
    // property query.
    if (wmState == XCB_ATOM_NONE || window == XCB_WINDOW_NONE) return false;
    // A zero-length request: only the reply's type matters, and it is none when the window lacks
    // the property.
    auto property =
        AwaitReply<xcb_get_property_reply_t>(x, xcb_get_property(x.Get(), 0, window, wmState, XCB_ATOM_ANY, 0, 0));
    return property && property->type != XCB_ATOM_NONE;
}

// Returns picked unchanged whenever it can't do better: no connection, no top level, a top level
// that is itself a client, no client under it, or picked already inside that client.
xcb_window_t ResolvePickedWindow(const XConnection& x, xcb_window_t picked) {
    if (!x.Ok() || picked == XCB_WINDOW_NONE) return picked;
    const xcb_window_t top = TopLevelOf(x, picked);
    if (top == XCB_WINDOW_NONE || IsManagedClient(x, top)) return picked;
    const xcb_window_t client = ClientBelow(x, top);
    // Example: picked is the title bar, a child of frame F holding client C; C is not its
    // ancestor, so C is returned. If picked is a child of C, C is its ancestor and picked stands.
    if (client == XCB_WINDOW_NONE || IsSelfOrAncestor(x, client, picked)) return picked;
    return client;
}

// Starts from the resolved window, so a frame becomes its client before the upward walk; the first
// WM_STATE window up the chain wins, else the root's child holding it.
xcb_window_t TopLevelClientOf(const XConnection& x, xcb_window_t window) {
    const xcb_window_t resolved = ResolvePickedWindow(x, window);
    for (xcb_window_t w = resolved; x.Ok() && w != XCB_WINDOW_NONE && w != x.Root(); w = ParentOf(x, w))
        if (IsManagedClient(x, w)) return w;
    return TopLevelOf(x, resolved);
}

xcb_window_t CaptureWindowOf(const XConnection& x, xcb_window_t window) {
    // Only a managed client is widened: to its frame where a manager reparented it, to itself
    // where none did; a top level that can't be found leaves the window as it is.
    if (!x.Ok() || !IsManagedClient(x, window)) return window;
    const xcb_window_t top = TopLevelOf(x, window);
    return top == XCB_WINDOW_NONE ? window : top;
}

} // namespace kzint::x11
