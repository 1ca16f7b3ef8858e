#pragma once

// The update feed: a JSON document naming the newest version and, per
// platform, where its package is and its signature.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_read.h"
#include "platform/result.h"

namespace kestro::shell {

// The feed is a few hundred bytes; anything past this is not a feed.
inline constexpr size_t kMaxFeedBytes = platform::kFeedJsonLimits.max_bytes;
// The package is the program itself, about 60 MB; a few times that leaves
// room to grow while a hostile server cannot fill the disk.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{256} << 20;
// A version is shown on a button; no real one comes near this.
inline constexpr size_t kMaxVersionLength = 64;

// What one request may take. The deadlines run from the request's start, so
// a server that trickles bytes cannot hold a request open for ever.
struct UpdateBounds {
    uint64_t feed_bytes = kMaxFeedBytes;
    uint64_t package_bytes = kMaxPackageBytes;
    std::chrono::milliseconds feed_deadline{std::chrono::seconds(30)};
    std::chrono::milliseconds package_deadline{std::chrono::minutes(15)};
    // A package that arrives slower than this over a whole window has stalled,
    // however steadily its bytes trickle in: better said early than at the deadline.
    uint64_t package_min_bytes_per_second = 1024;
    std::chrono::milliseconds package_stall_window{std::chrono::seconds(60)};
    // Redirects one request follows; a loop would otherwise run to the deadline.
    int max_redirects = 10;
};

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
// newer than `current`; nullopt when there is none. A package address that
// check_package_address refuses makes the feed a bad one.
[[nodiscard]] Result<std::optional<UpdateInfo>> read_update_feed(std::string_view json, std::string_view target,
                                                                 std::string_view current);

// A feed is read over https only; plain http is taken from this machine
// alone (127.0.0.1, ::1, localhost), where tests serve their feeds.
[[nodiscard]] Result<void> check_feed_address(std::string_view url);
// The same rule for the package: never file: or any other scheme.
[[nodiscard]] Result<void> check_package_address(std::string_view url);

// The running system's key in the feed, e.g. "linux-x86_64".
[[nodiscard]] std::string update_target();

}  // namespace kestro::shell
