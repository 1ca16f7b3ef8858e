#include "monitor/config_nesting.h"

#include <string>

namespace kestro::monitor::config {

// Where the text nests brackets or key parts past kProviderMaxNesting: a scan
// that knows only strings and comments, so it cannot recurse itself. Dots in
// a float count too, which stays far below the limit.
std::optional<Problem> nesting_problem(std::string_view text) {
    toml::source_position at{1, 1};
    size_t depth = 0;
    size_t key_parts = 1;
    auto too_deep = [&](std::string_view what) {
        return Problem{what == "key" ? "key of more than " + std::to_string(kProviderMaxNesting) + " parts"
                                     : "nested more than " + std::to_string(kProviderMaxNesting) + " levels deep",
                       at};
    };
    auto advance = [&](size_t& i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++at.column;
        }
        ++i;
    };
    // Skips a string opened at i; a multi-line one may end in up to two extra quotes.
    auto skip_string = [&](size_t& i) {
        const char quote = text[i];
        const bool multi = text.substr(i, 3) == std::string(3, quote);
        for (size_t n = multi ? 3 : 1; n > 0; --n) advance(i);
        while (i < text.size()) {
            if (quote == '"' && text[i] == '\\') {
                advance(i);
                if (i < text.size()) advance(i);
                continue;
            }
            if (!multi && text[i] == '\n') return;
            if (multi ? text.substr(i, 3) == std::string(3, quote) : text[i] == quote) {
                size_t run = 0;
                while (i < text.size() && text[i] == quote && run < (multi ? 5U : 1U)) {
                    advance(i);
                    ++run;
                }
                return;
            }
            advance(i);
        }
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            skip_string(i);
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') advance(i);
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > kProviderMaxNesting) return too_deep("value");
            key_parts = 1;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
            key_parts = 1;
        } else if (c == '=' || c == ',' || c == '\n') {
            key_parts = 1;
        } else if (c == '.') {
            if (++key_parts > kProviderMaxNesting) return too_deep("key");
        }
        advance(i);
    }
    return std::nullopt;
}

}  // namespace kestro::monitor::config
