#pragma once

namespace kestro::qt {

// Builds the Qt application and runs its event loop; returns the exit status.
int run_application(int argc, char** argv);

}  // namespace kestro::qt
