#pragma once

// What the subsystems and the windows learn of a screen.

#include <QRect>

#include "platform/app.h"

class QScreen;

namespace kestro::qt {

[[nodiscard]] platform::Monitor monitor_of(const QScreen* screen);
// What a screen leaves free of panels and docks, logical pixels: the window manager's work area, less the
// strips panels reserve when no window manager keeps one.
[[nodiscard]] QRect work_area_of(const QScreen* screen);

}  // namespace kestro::qt
