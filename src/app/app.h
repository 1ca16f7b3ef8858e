#pragma once

// Start-up of the program: the plugins, the setup step (app/setup.h) and the
// command dispatcher (app/commands.h) given to the framework, and the run.

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"

namespace kestro {

// Registers the plugins, installs the setup step and the dispatcher, builds
// the application from the embedded manifest and runs it; returns the exit
// status.
int run(platform::AppBuilder& builder);

void on_second_instance(platform::AppHandle& app, std::vector<std::string> args, std::string cwd);
void on_run_event(platform::AppHandle& app, platform::RunEvent event);

}  // namespace kestro
