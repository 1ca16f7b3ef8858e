#pragma once

// What the X server tells about the desktop around our windows, and the window shapes only X has.
// Everything here answers "nothing" off X11 (or built without xcb), so callers need no checks of their own.

#include <QRect>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace kestro::qt::x11 {

// True on an X11 display.
[[nodiscard]] bool active();

// A compositing manager blends transparent pixels with what lies below; without one they show black.
[[nodiscard]] bool compositing();

// An EWMH window manager runs: it reparents, stacks in layers and may ignore a plain raise.
[[nodiscard]] bool window_manager();

// The strips panels and docks reserve along the root window's edges (their struts), in device pixels.
[[nodiscard]] std::vector<QRect> reserved_strips();

// Sets the region of `window` that takes the pointer, in device pixels; an empty region gives it back all of
// the window (its bounding shape).
void set_input_region(QWidget* window, const QRegion& device_region);

}  // namespace kestro::qt::x11
