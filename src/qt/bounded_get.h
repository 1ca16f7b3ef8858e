#pragma once

// One GET that cannot run away: a size cap, a deadline from its start, a least
// rate over each stall window, and redirects followed by us, each checked by
// the same address rule and counted, so a loop ends with a message that says so.

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestro::qt {

struct GetBounds {
    uint64_t max_bytes = 0;
    std::chrono::milliseconds deadline{0};
    Result<void> (*check_address)(std::string_view) = nullptr;
    int max_redirects = 0;
    uint64_t min_bytes_per_second = 0;  // 0: the deadline alone
    std::chrono::milliseconds stall_window{0};
};

struct GetHandlers {
    // Takes the body as it arrives; an error stops the request with it.
    std::function<Result<void>(const QByteArray&)> body;
    // Once, as the body of the answer that is not a redirect begins: its Content-Length, when given.
    std::function<void(std::optional<int64_t> length)> started;
    // Once, with the outcome.
    std::function<void(Result<void>)> done;
};

void bounded_get(const std::string& url, const GetBounds& limits, GetHandlers handlers);

// How the messages name sizes, times and rates ("1 MiB", "1500 ms", "1 KiB/s").
[[nodiscard]] std::string size_text(uint64_t bytes);
[[nodiscard]] std::string duration_text(std::chrono::milliseconds d);
[[nodiscard]] std::string rate_text(uint64_t bytes_per_second);

}  // namespace kestro::qt
