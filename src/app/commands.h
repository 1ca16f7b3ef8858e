#pragma once

// The command dispatcher through which the pages reach the native side: one
// table of the program's commands, each with its arguments read in order.

#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"

namespace kestro {

// Returns false when the name is not one of the program's commands; otherwise
// the invocation is answered (now, or later from the task pool).
bool dispatch_command(platform::AppHandle& app, platform::Invocation& invocation);

// The names the dispatcher answers, in table order.
[[nodiscard]] const std::vector<std::string_view>& command_names();

}  // namespace kestro
