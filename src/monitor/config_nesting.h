#pragma once

#include <optional>
#include <string_view>

#include "monitor/config_toml.h"

namespace kestro::monitor::config {

// Where the text nests brackets or key parts past kProviderMaxNesting: a scan
// that knows only strings and comments, so it cannot recurse itself. Dots in
// a float count too, which stays far below the limit.
[[nodiscard]] std::optional<Problem> nesting_problem(std::string_view text);

}  // namespace kestro::monitor::config
