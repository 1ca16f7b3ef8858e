#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestro::shell {

// Runs a program found on PATH, waits for it and returns what it wrote on
// standard output; nullopt when it could not be started. Its standard error
// is discarded and its exit status is not looked at.
[[nodiscard]] std::optional<std::string> run_tool_output(const std::vector<std::string>& argv);

}  // namespace kestro::shell
