#pragma once

// The updater's bounds, which tests narrow so that a slow or endless answer
// ends within a test's patience.

#include "shell/update_feed.h"

namespace kestro::qt {

void set_update_bounds(const shell::UpdateBounds& bounds);

}  // namespace kestro::qt
