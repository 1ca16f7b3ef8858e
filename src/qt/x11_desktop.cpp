/*
 * Questions the X server through the xcb connection Qt already holds and turns the replies into
 * plain values. The public functions start by fetching that connection, and those about the root
 * window then take the first screen; when either is absent they return an empty answer or do
 * nothing. docked_windows() gathers panels from the window tree and the client list, and
 * reserved_strips() turns their struts into rectangles. watch_root_windows() and
 * set_input_region() send requests without replies, so they flush. Without the xcb headers, the
 * stubs at the end are built instead.
 */
#include "qt/x11_desktop.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/room.h"

#if __has_include(<xcb/xcb.h>) && __has_include(<xcb/xcbext.h>)
#define KESTRO_X11 1
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#endif

namespace kestro::qt::x11 {

#ifdef KESTRO_X11

namespace {

// xcb allocates each reply with malloc and leaves it to the caller, so it must go to free(), not
// delete. A failed request gives null, which callers test for before reading.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// Borrowed from Qt, so it must not be disconnected here. Null before the application object exists
// and when Qt runs on another platform plugin.
xcb_connection_t* connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// The screen lies inside the connection's setup data: it is not freed, and it is valid only as
// long as the connection.
xcb_screen_t* first_screen(xcb_connection_t* c) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data : nullptr;
}

// The 0 passed for only-if-exists makes the server create an unknown name, so XCB_ATOM_NONE here
// means that the request failed, not that nobody uses the name. Each call waits for one round
// trip.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto reply =
        own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// `count` is in 32-bit units and cuts off longer values. A missing property comes back with format
// 0 and so reads as empty, the same as a failed request. The value length is in bytes: twelve
// values are 48 bytes, and 48 / 4 gives 12 again.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                uint32_t count) {
    auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, count), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The shape extension's request for a list of rectangles, sent as its own protocol defines it: the
// extension's client library is not one of our build dependencies, the core one is.
struct ShapeRectanglesRequest {
    // xcb_send_request() writes the major opcode and the length into this buffer as it sends, so
    // the callers leave both 0 and the request object must not be const.
    uint8_t major_opcode;
    uint8_t minor_opcode;
    uint16_t length;
    uint8_t operation;
    uint8_t destination_kind;
    uint8_t ordering;
    uint8_t pad;
    uint32_t destination_window;
    int16_t x_offset;
    int16_t y_offset;
};
// The struct's bytes go out as they lie in memory, so padding added by a changed field would shift
// everything after it.
static_assert(sizeof(ShapeRectanglesRequest) == 16);
constexpr uint8_t kShapeRectangles = 1;
constexpr uint8_t kShapeMask = 2;
constexpr uint8_t kShapeSet = 0;
constexpr uint8_t kShapeInput = 2;
constexpr uint8_t kUnsorted = 0;
// Not const: xcb stores an id of its own in the second member on first use. The query and the
// sends must share this one object.
xcb_extension_t shape_extension = {"SHAPE", 0};

struct ShapeMaskRequest {
    uint8_t major_opcode;
    uint8_t minor_opcode;
    uint16_t length;
    uint8_t operation;
    uint8_t destination_kind;
    uint16_t pad;
    uint32_t destination_window;
    int16_t x_offset;
    int16_t y_offset;
    uint32_t source_bitmap;
};
static_assert(sizeof(ShapeMaskRequest) == 20);

}  // namespace

bool active() {
    return connection() != nullptr;
}

bool compositing() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    // The first screen's manager: the one screen our windows are on.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    // A selection lasts only as long as its owner, so unlike a property it cannot outlive a
    // compositing manager that has quit.
    auto reply = own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

bool window_manager() {
    xcb_connection_t* c = connection();
    xcb_screen_t* screen = c ? first_screen(c) : nullptr;
    if (!screen) return false;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto root_says = cardinals(c, screen->root, check, XCB_ATOM_WINDOW, 1);
    if (root_says.empty() || root_says[0] == XCB_WINDOW_NONE) return false;
    // A window manager that died leaves its property behind; the window it names must still say the same.
    const auto child_says = cardinals(c, root_says[0], check, XCB_ATOM_WINDOW, 1);
    // If the named window is gone, the request fails and child_says is empty. If its id now
    // belongs to some other window, the value is missing or differs.
    return !child_says.empty() && child_says[0] == root_says[0];
}

std::vector<DockWindow> docked_windows() {
    xcb_connection_t* c = connection();
    xcb_screen_t* screen = c ? first_screen(c) : nullptr;
    if (!screen) return {};
    const xcb_atom_t partial = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t plain = atom(c, "_NET_WM_STRUT");
    const xcb_atom_t clients = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t pid = atom(c, "_NET_WM_PID");

    // Panels are top-level windows, or under a window manager its clients inside frames.
    std::vector<xcb_window_t> windows;
    if (auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    // Without a reparenting manager a client is also a direct child of the root window. The search
    // keeps it from being listed twice, which would report its strut twice.
    for (uint32_t w : cardinals(c, screen->root, clients, XCB_ATOM_WINDOW, 4096)) {
        if (std::find(windows.begin(), windows.end(), w) == windows.end()) windows.push_back(w);
    }

    // All requests first, then the replies: one round trip for the whole desktop.
    struct Pending {
        xcb_get_window_attributes_cookie_t mapped;
        xcb_get_property_cookie_t partial, plain, type, pid;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (xcb_window_t w : windows) {
        // The last number of each property request is a limit in 32-bit values: twelve for a
        // partial strut, four for a plain one, up to sixteen window types and one process id.
        pending.push_back({xcb_get_window_attributes(c, w),
                           xcb_get_property(c, 0, w, partial, XCB_ATOM_CARDINAL, 0, 12),
                           xcb_get_property(c, 0, w, plain, XCB_ATOM_CARDINAL, 0, 4),
                           xcb_get_property(c, 0, w, type, XCB_ATOM_ATOM, 0, 16),
                           xcb_get_property(c, 0, w, pid, XCB_ATOM_CARDINAL, 0, 1), xcb_get_geometry(c, w),
                           xcb_translate_coordinates(c, w, screen->root, 0, 0)});
    }
    // Decodes like cardinals(), but from a reply already collected. The values are copied, so they
    // outlive the reply.
    const auto values_of = [](xcb_get_property_reply_t* reply) {
        std::vector<uint32_t> out;
        if (!reply || reply->format != 32) return out;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
        return out;
    };
    std::vector<DockWindow> out;
    for (const Pending& p : pending) {
        // Every reply is collected before the first `continue`. One left out would stay queued in
        // the connection.
        auto attributes = own(xcb_get_window_attributes_reply(c, p.mapped, nullptr));
        auto with_partial = own(xcb_get_property_reply(c, p.partial, nullptr));
        auto with_plain = own(xcb_get_property_reply(c, p.plain, nullptr));
        auto with_type = own(xcb_get_property_reply(c, p.type, nullptr));
        auto with_pid = own(xcb_get_property_reply(c, p.pid, nullptr));
        auto geometry = own(xcb_get_geometry_reply(c, p.geometry, nullptr));
        auto origin = own(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        // A window can vanish between the listing and these requests; its replies are then null
        // and it is skipped. Viewable also demands that all its ancestors are mapped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin) continue;
        DockWindow w;
        w.strut = values_of(with_partial.get());
        // The partial strut wins when both are set; the plain one serves only as a fallback.
        if (w.strut.empty()) w.strut = values_of(with_plain.get());
        const auto types = values_of(with_type.get());
        w.dock = std::find(types.begin(), types.end(), dock) != types.end();
        if (!w.dock && w.strut.empty()) continue;
        const auto pids = values_of(with_pid.get());
        w.pid = pids.empty() ? 0 : pids[0];
        // The geometry's own x and y are relative to the parent, which may be a window manager's
        // frame. So the position comes from translating the window's (0, 0) to the root window,
        // and only the size from the geometry.
        w.device_rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        out.push_back(std::move(w));
    }
    return out;
}

void watch_root_windows() {
    xcb_connection_t* c = connection();
    xcb_screen_t* screen = c ? first_screen(c) : nullptr;
    if (!screen) return;
    auto attributes = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr));
    if (!attributes) return;
    // Added to what the toolkit asks of the root window, never in its place.
    const uint32_t wanted = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Setting the event mask replaces this client's whole mask on the window, which is why the
    // current one is read and merged. Once both bits are there, a further call changes nothing.
    if ((attributes->your_event_mask & wanted) == wanted) return;
    const uint32_t mask = attributes->your_event_mask | wanted;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    // The change has no reply to wait for, so without a flush it could sit in the output buffer.
    xcb_flush(c);
}

std::vector<QRect> reserved_strips() {
    xcb_connection_t* c = connection();
    xcb_screen_t* screen = c ? first_screen(c) : nullptr;
    if (!screen) return {};
    std::vector<QRect> out;
    for (const DockWindow& w : docked_windows()) {
        // A strut holds distances from the screen's edges, so the screen's size is needed to make
        // rectangles of it. One window may add several strips.
        for (const auto& r : shell::strut_strips(w.strut, screen->width_in_pixels, screen->height_in_pixels)) {
            out.emplace_back(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                             static_cast<int>(r.height));
        }
    }
    return out;
}

// Takes effect only once the widget has a window handle, so call it after the native window is
// created. Each call replaces the earlier input region.
void set_input_region(QWidget* window, const QRegion& device_region) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->windowHandle()) return;
    // xcb asks the server once and caches the answer. It keeps ownership, so this reply must not
    // go through own().
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &shape_extension);
    if (!shape || !shape->present) return;
    const auto id = static_cast<uint32_t>(window->winId());
    // xcb_send_request() may use the two entries before the pointer it is given. Hence parts[0]
    // and parts[1] stay free and the request starts at parts[2].
    iovec parts[4];
    if (device_region.isEmpty()) {
        // No mask: the input region follows the bounding shape again.
        ShapeMaskRequest request{0, kShapeMask, 0, kShapeSet, kShapeInput, 0, id, 0, 0, XCB_PIXMAP_NONE};
        parts[2] = {&request, sizeof(request)};
        // The protocol's count of 2 covers this entry as well, so it has to be set even though a
        // mask request has no data after it.
        parts[3] = {nullptr, 0};
        const xcb_protocol_request_t protocol{2, &shape_extension, kShapeMask, 1};
        xcb_send_request(c, 0, parts + 2, &protocol);
        xcb_flush(c);
        return;
    }
    std::vector<xcb_rectangle_t> rects;
    // The protocol's rectangles have 16-bit fields, so the region's coordinates and sizes must fit
    // them.
    for (const QRect& r : device_region) {
        rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                         static_cast<uint16_t>(r.height())});
    }
    ShapeRectanglesRequest request{0, kShapeRectangles, 0, kShapeSet, kShapeInput, kUnsorted, 0, id, 0, 0};
    parts[2] = {&request, sizeof(request)};
    // Taken only after the loop, since a growing vector moves its storage. Two rectangles make 2 *
    // 8 = 16 bytes after the 16-byte request.
    parts[3] = {rects.data(), rects.size() * sizeof(xcb_rectangle_t)};
    const xcb_protocol_request_t protocol{2, &shape_extension, kShapeRectangles, 1};
    xcb_send_request(c, 0, parts + 2, &protocol);
    xcb_flush(c);
}

#else

// These repeat the signatures above so that callers link either way; a function added to one
// branch needs its counterpart here.
bool active() {
    return false;
}
bool compositing() {
    return false;
}
bool window_manager() {
    return false;
}
std::vector<QRect> reserved_strips() {
    return {};
}
std::vector<DockWindow> docked_windows() {
    return {};
}
void watch_root_windows() {}
void set_input_region(QWidget*, const QRegion&) {}

#endif

}  // namespace kestro::qt::x11
