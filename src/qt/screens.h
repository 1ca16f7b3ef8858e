#pragma once

// What the subsystems and the windows learn of a screen.

#include <QRect>
#include <QRectF>

#include <cstdint>
#include <vector>

#include "platform/app.h"

class QScreen;

namespace kestro::qt {

[[nodiscard]] platform::Monitor monitor_of(const QScreen* screen);
// What a screen leaves free of panels and docks, logical pixels: the window manager's work area, less the
// strips panels reserve when no window manager keeps one.
[[nodiscard]] QRect work_area_of(const QScreen* screen);
// The panels' strips are read again at the next question, not up to a second later.
void forget_cached_strips();
// A rectangle of the X server (device pixels) in the logical pixels of the screen it lies on.
[[nodiscard]] QRectF logical_from_device(const QRect& device);
// The screens, their work areas and the docked panels; a panel whose process is in `tray_pids` holds the tray.
[[nodiscard]] platform::Desktop desktop_of(const std::vector<uint32_t>& tray_pids);

}  // namespace kestro::qt
