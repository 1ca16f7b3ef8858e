#pragma once

#include <QIcon>

namespace kestro::qt {

// The pet's icon at every size the program carries.
[[nodiscard]] QIcon app_icon();

// Gives the windows the pet's icon and ties them to the menu entry, so window
// managers and Wayland compositors show and group them under it. Call after
// the application object exists.
void set_desktop_identity();

}  // namespace kestro::qt
