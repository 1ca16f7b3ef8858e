#pragma once

// The program's one-time setup step: the tray in the user's language, the
// monitor loop over the shipped providers, and the pet's window above others.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

namespace kestro {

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

}  // namespace kestro
