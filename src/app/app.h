#pragma once

// Start-up of the program, its one-time setup step and the command
// dispatcher through which the pages reach the native side.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/builder.h"
#include "platform/result.h"

namespace kestro {

// Registers the plugins, installs the setup step and the dispatcher, builds
// the application from the embedded manifest and runs it; returns the exit
// status.
int run(platform::AppBuilder& builder);

// Chinese when LANG (valid UTF-8) starts with "zh"; without a usable LANG,
// when the system language list contains "zh". run_defaults gives that
// list's text, or nullopt when the tool cannot be started.
[[nodiscard]] bool is_chinese_locale(std::optional<std::string_view> lang,
                                     const std::function<std::optional<std::string>()>& run_defaults);
// The same, from the environment and the `defaults` tool.
[[nodiscard]] bool is_chinese_locale();

// The tray language chosen by the setup step (application state).
struct TrayLanguage {
    bool chinese = false;
};

Result<void> setup_app(platform::AppHandle& app);

// Returns false when the name is not one of the program's commands; otherwise
// the invocation is answered (now, or later from the task pool).
bool dispatch_command(platform::AppHandle& app, platform::Invocation& invocation);

// The names the dispatcher answers, in table order.
[[nodiscard]] const std::vector<std::string_view>& command_names();

void on_second_instance(platform::AppHandle& app, std::vector<std::string> args, std::string cwd);
void on_run_event(platform::AppHandle& app, platform::RunEvent event);

}  // namespace kestro
