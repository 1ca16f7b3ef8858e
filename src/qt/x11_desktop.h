#pragma once

// What the X server tells about the desktop around our windows, and the window shapes only X has.
// Everything here answers "nothing" off X11 (or built without xcb), so callers need no checks of their own.

#include <QRect>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace kestro::qt::x11 {

// True on an X11 display.
[[nodiscard]] bool active();

// A compositing manager blends transparent pixels with what lies below; without one they show black.
[[nodiscard]] bool compositing();

// An EWMH window manager runs: it reparents, stacks in layers and may ignore a plain raise.
[[nodiscard]] bool window_manager();

// A mapped window that docks along a screen edge: a dock by its type, or one that reserves a strut.
struct DockWindow {
    QRect device_rect;            // on the root window, device pixels
    std::vector<uint32_t> strut;  // a partial strut's twelve values or a plain one's four; empty for none
    bool dock = false;            // typed _NET_WM_WINDOW_TYPE_DOCK
    uint32_t pid = 0;             // its process, when it says (_NET_WM_PID)
};
[[nodiscard]] std::vector<DockWindow> docked_windows();

// Has the server tell this client of every top-level window mapped, moved or gone and of root properties (the
// work area, the client list).
void watch_root_windows();

// The strips panels and docks reserve along the root window's edges (their struts), in device pixels.
[[nodiscard]] std::vector<QRect> reserved_strips();

// Sets the region of `window` that takes the pointer, in device pixels; an empty region gives it back all of
// the window (its bounding shape).
void set_input_region(QWidget* window, const QRegion& device_region);

}  // namespace kestro::qt::x11
