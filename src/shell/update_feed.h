#pragma once

// The update feed: a JSON document naming the newest version and, per
// platform, where its package is and its signature.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestro::shell {

struct UpdateInfo {
    std::string version;
    std::string date;  // as the feed gives it; may be empty
    std::string body;  // release notes
    std::string url;
    std::string signature;
};

// -1, 0 or 1 by semantic-version precedence: "v" prefixes and build metadata
// are ignored, a pre-release sorts before its release, and pre-release
// identifiers compare numerically where they are numbers (beta.2 < beta.10).
// nullopt when either side is no version.
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The update for `target` (e.g. "linux-x86_64") when the feed's version is
// newer than `current`; nullopt when there is none.
[[nodiscard]] Result<std::optional<UpdateInfo>> read_update_feed(std::string_view json, std::string_view target,
                                                                 std::string_view current);

// A feed is read over https only; plain http is taken from this machine
// alone (127.0.0.1, ::1, localhost), where tests serve their feeds.
[[nodiscard]] Result<void> check_feed_address(std::string_view url);

// The running system's key in the feed, e.g. "linux-x86_64".
[[nodiscard]] std::string update_target();

}  // namespace kestro::shell
