#pragma once

// A page's call of its bridge, `invoke(id, cmd, args)`, as the web channel
// hands it over: any number of values of any kind. Every call is answered, so
// a malformed one is answered with what is wrong.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::shell {

struct InvokeCall {
    int64_t id = 0;
    std::string command;
    std::string args_json;
};

// The page's ids are whole numbers a script counts without losing any: |id| <= 2^53.
inline constexpr int64_t kMaxCallId = int64_t{1} << 53;

// `values` is the array of the call's arguments; the error names each one that
// is wrong, or how many there were. The caller answers under the first value.
[[nodiscard]] Result<InvokeCall> read_invoke_call(const nlohmann::json& values);

}  // namespace kestro::shell
