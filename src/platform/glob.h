#pragma once

// File-name patterns over a folder tree: "*" and "?" within one name, "[...]"
// classes ("[!...]" negates), and "**" as a whole component for any number of
// folder levels, none included. Names starting with a dot match only a
// component that starts with a dot, and "**" does not enter such folders.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace kestro::platform {

class GlobPattern final {
public:
    // A relative pattern; absolute patterns, ".." components and unclosed
    // classes are refused with a reason.
    [[nodiscard]] static Result<GlobPattern> compile(std::string_view pattern);

    struct Token {
        enum class Kind : uint8_t { Literal, One, Star, Class } kind = Kind::Literal;
        char32_t cp = 0;
        bool negated = false;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    struct Component {
        bool any_depth = false;
        bool literal_dot = false;
        std::vector<Token> tokens;
    };

    [[nodiscard]] size_t size() const { return components_.size(); }
    [[nodiscard]] const Component& component(size_t i) const { return components_[i]; }
    [[nodiscard]] bool matches(size_t component, std::string_view name) const;

private:
    std::vector<Component> components_;
};

// Matches one file name against a one-component pattern (no "/").
[[nodiscard]] bool glob_match_name(std::string_view pattern, std::string_view name);

// What one walk may cost: folder entries read, and time since it opened. A
// walk that reaches either stops where it is.
struct WalkLimits {
    size_t max_entries = 50'000;
    std::chrono::milliseconds max_time{1000};
};

// How a diagnostic names the limits: "50000 entries or 1000 ms".
[[nodiscard]] std::string describe(const WalkLimits& limits);

// Walks below a base folder and yields the paths matching a pattern, one at a
// time: depth first, the entries of each folder in ascending byte order of
// their names, a match before what lies below it. Folders that cannot be read
// are passed over; linked folders are entered only when they lead inside the
// folder `follow_links_within` (never when it is empty), and no folder is
// visited twice, so loops end. The walk ends early at its limits.
class GlobWalker final {
public:
    [[nodiscard]] static Result<GlobWalker> open(const std::filesystem::path& base, std::string_view pattern,
                                                 const std::filesystem::path& follow_links_within = {},
                                                 WalkLimits limits = {});

    GlobWalker(GlobWalker&&) noexcept;
    GlobWalker& operator=(GlobWalker&&) noexcept;
    ~GlobWalker();

    // The next match as path text: the base folder, "/", the names below it.
    [[nodiscard]] std::optional<std::string> next();

    // True once the walk has stopped at one of its limits: what it yielded is part of the matches.
    [[nodiscard]] bool cut_short() const;

private:
    struct State;
    explicit GlobWalker(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kestro::platform
