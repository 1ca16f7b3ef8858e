/*
 * Matches names against glob patterns and walks a folder tree, yielding matching paths one by one.
 * A pattern is split at "/" into components, and the walker tracks positions, which are indexes
 * into them; the position equal to size() means the whole pattern has matched. Each folder on the
 * stack carries the positions still open in it. An entry moves a plain component's position to p +
 * 1 and leaves a "**" at p, then close_over adds what a "**" may skip to. enter reads and sorts a
 * folder at once, and next steps through the stored entries.
 */
#include "platform/glob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <set>
#include <system_error>

#include "platform/text.h"

namespace kestro::platform {

namespace fs = std::filesystem;

namespace {

using Token = GlobPattern::Token;
using Component = GlobPattern::Component;

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    for (size_t pos = 0; pos < utf8.size();) out.push_back(text::next_code_point(utf8, pos));
    return out;
}

// A "**" has its special meaning only as the whole component; in "a**b" the adjacent stars
// collapse into one. Only a written leading dot sets literal_dot, so "[.]x" does not.
Result<Component> compile_component(std::string_view part) {
    Component component;
    if (part == "**") {
        component.any_depth = true;
        return component;
    }
    const auto cps = code_points(part);
    component.literal_dot = !cps.empty() && cps.front() == U'.';
    for (size_t i = 0; i < cps.size(); ++i) {
        Token token;
        switch (cps[i]) {
            case U'*':
                token.kind = Token::Kind::Star;
                if (!component.tokens.empty() && component.tokens.back().kind == Token::Kind::Star) continue;
                break;
            case U'?': token.kind = Token::Kind::One; break;
            case U'[': {
                token.kind = Token::Kind::Class;
                size_t j = i + 1;
                if (j < cps.size() && (cps[j] == U'!' || cps[j] == U'^')) {
                    token.negated = true;
                    ++j;
                }
                bool closed = false;
                // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
                for (bool first = true; j < cps.size(); first = false) {
                    if (cps[j] == U']' && !first) {
                        closed = true;
                        break;
                    }
                    char32_t low = cps[j];
                    char32_t high = low;
                    // In "[a-c]" j stands at "a", so the range a to c is stored and j moves on by
                    // three to the "]". A "-" just before the "]" is an ordinary member, as in
                    // "[a-]", and reversed ends are swapped below.
                    if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                        high = cps[j + 2];
                        j += 3;
                    } else {
                        j += 1;
                    }
                    if (low > high) std::swap(low, high);
                    token.ranges.emplace_back(low, high);
                }
                if (!closed) return fail("unclosed character class in pattern");
                // Leaves i on the "]", which the loop's own step then passes.
                i = j;
                break;
            }
            default: token.cp = cps[i]; break;
        }
        component.tokens.push_back(std::move(token));
    }
    return component;
}

bool token_matches(const Token& token, char32_t cp) {
    switch (token.kind) {
        case Token::Kind::Literal: return token.cp == cp;
        case Token::Kind::One: return true;
        case Token::Kind::Class: {
            bool inside = std::ranges::any_of(token.ranges, [cp](auto r) { return cp >= r.first && cp <= r.second; });
            // For "[!a]" and the name "b", inside is false and negated is true; they differ, so it
            // matches.
            return inside != token.negated;
        }
        case Token::Kind::Star: return false;
    }
    return false;
}

// Wildcard matching with one backtrack point per star: linear in practice,
// never exponential. Works on the UTF-8 text directly, a code point at a time.
bool match_tokens(const std::vector<Token>& tokens, std::string_view name) {
    // On a mismatch the latest star takes one more code point and the tokens after it start again.
    // "*ab" on "aab": the star first takes nothing, "a" matches and "b" fails on the second "a";
    // star_n moves to 1, and "ab" then matches the rest. Earlier stars need no retry, since the
    // latest one can absorb whatever they would have given up.
    size_t t = 0, n = 0;
    size_t star_t = SIZE_MAX, star_n = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Kind::Star) {
            star_t = t++;
            star_n = n;
            continue;
        }
        size_t after = n;
        const char32_t cp = text::next_code_point(name, after);
        if (t < tokens.size() && token_matches(tokens[t], cp)) {
            ++t;
            n = after;
        } else if (star_t != SIZE_MAX) {
            t = star_t + 1;
            text::next_code_point(name, star_n);
            n = star_n;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::Star) ++t;
    // The name is used up here. Trailing stars match nothing, but another token left over means no
    // match: "ab" fails on "a".
    return t == tokens.size();
}

// The dot rule comes before the tokens, so "*rc" refuses ".bashrc" and ".*rc" takes it. A "**"
// accepts every name here; next tests for dot names itself.
bool component_matches(const Component& component, std::string_view name) {
    if (component.any_depth) return true;
    if (!name.empty() && name.front() == '.' && !component.literal_dot) return false;
    return match_tokens(component.tokens, name);
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    if (pattern.empty()) return fail("empty pattern");
    if (pattern.front() == '/') return fail("absolute pattern");
    GlobPattern compiled;
    size_t start = 0;
    // The last part sets start past the size, which ends the loop. "a//./b/" splits into "a", "",
    // ".", "b" and "", of which only "a" and "b" become components.
    while (start <= pattern.size()) {
        size_t end = pattern.find('/', start);
        if (end == std::string_view::npos) end = pattern.size();
        const auto part = pattern.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return fail("pattern leaves its folder (\"..\")");
        auto component = compile_component(part);
        if (!component) return fail(component.error());
        compiled.components_.push_back(std::move(*component));
    }
    // Reached by patterns such as "./", so a pattern that compiles has at least one component.
    if (compiled.components_.empty()) return fail("empty pattern");
    return compiled;
}

bool GlobPattern::matches(size_t component, std::string_view name) const {
    return component < components_.size() && component_matches(components_[component], name);
}

std::string describe(const WalkLimits& limits) {
    return std::to_string(limits.max_entries) + " entries or " + std::to_string(limits.max_time.count()) + " ms";
}

// A pattern that does not compile answers false, the same as a name that does not match.
bool glob_match_name(std::string_view pattern, std::string_view name) {
    if (pattern.find('/') != std::string_view::npos) return false;
    auto component = compile_component(pattern);
    return component && component_matches(*component, name);
}

struct GlobWalker::State {
    struct Entry {
        std::string name;
        bool is_folder = false;  // a real folder, not a link to one
        bool is_link = false;
    };
    // One open folder of the walk. The entries are filled and sorted before the frame is pushed,
    // and index names the next one to look at.
    struct Frame {
        std::string folder;
        std::vector<Entry> entries;
        size_t index = 0;
        std::vector<uint32_t> positions;  // pattern positions still open here
    };

    GlobPattern pattern;
    std::vector<Frame> stack;
    // Device and inode identify a folder whatever path led to it, which is what ends link loops.
    std::set<std::pair<dev_t, ino_t>> visited;
    std::string link_root;  // resolved, without a final "/"; empty: links are not followed
    WalkLimits limits;
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    size_t entries_read = 0;
    bool cut = false;

    // Counts one entry read; false once a limit is reached, after which no
    // folder is read and only the entries already read are matched.
    bool within_limits() {
        // With max_entries 50000, entry 50001 sets cut. The clock is read on entries 1, 257, 513
        // and so on, counted over all folders together, and cut is never reset.
        if (cut) return false;
        // The clock is read every so many entries, so counting stays cheap.
        if (++entries_read > limits.max_entries ||
            ((entries_read & 0xff) == 1 && std::chrono::steady_clock::now() - opened >= limits.max_time)) {
            cut = true;
        }
        return !cut;
    }

    // A link is followed only to a folder inside the link root.
    bool leads_inside(const std::string& path) const {
        if (link_root.empty()) return false;
        // Resolving first means that a link leading through further links is judged by its final
        // target. realpath allocates the text, so it has to be freed once copied.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        const std::string target(resolved);
        std::free(resolved);
        // The slash test refuses "/srv/ab" for the root "/srv/a", and the size test refuses the
        // root itself.
        return target.size() > link_root.size() && target.starts_with(link_root) && target[link_root.size()] == '/';
    }

    // Adds the positions a "**" can skip over without consuming a name.
    void close_over(std::vector<uint32_t>& positions) const {
        for (size_t i = 0; i < positions.size(); ++i) {
            const uint32_t p = positions[i];
            if (p < pattern.size() && pattern.component(p).any_depth &&
                std::ranges::find(positions, p + 1) == positions.end()) {
                positions.push_back(p + 1);
            }
        }
        std::ranges::sort(positions);
    }

    void enter(std::string folder, std::vector<uint32_t> positions, bool follow_link) {
        if (cut) return;
        struct stat info {};
        const int rc = follow_link ? ::stat(folder.c_str(), &info) : ::lstat(folder.c_str(), &info);
        if (rc != 0 || !S_ISDIR(info.st_mode)) return;
        // Marked before it is opened, so a folder that cannot be opened is not tried again by
        // another path.
        if (!visited.emplace(info.st_dev, info.st_ino).second) return;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        Frame frame{std::move(folder), {}, 0, std::move(positions)};
        // readdir returns null both at the end and on an error, so errno has to start at zero.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (!within_limits()) break;
            bool is_folder = entry->d_type == DT_DIR;
            bool is_link = entry->d_type == DT_LNK;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat entry_info {};
                const bool known = ::fstatat(::dirfd(dir), entry->d_name, &entry_info, AT_SYMLINK_NOFOLLOW) == 0;
                is_folder = known && S_ISDIR(entry_info.st_mode);
                is_link = known && S_ISLNK(entry_info.st_mode);
            }
            frame.entries.push_back({std::string(name), is_folder, is_link});
        }
        // errno is read before closedir can change it. After a cut the entries read so far are
        // still used, while a failed folder is dropped whole.
        const bool failed = !cut && errno != 0;
        ::closedir(dir);
        if (failed) return;
        std::ranges::sort(frame.entries, {}, &Entry::name);
        stack.push_back(std::move(frame));
    }
};

// These members are defined where State is complete, because unique_ptr cannot destroy an
// incomplete type.
GlobWalker::GlobWalker(std::unique_ptr<State> state) : state_(std::move(state)) {}
GlobWalker::GlobWalker(GlobWalker&&) noexcept = default;
GlobWalker& GlobWalker::operator=(GlobWalker&&) noexcept = default;
GlobWalker::~GlobWalker() = default;

Result<GlobWalker> GlobWalker::open(const fs::path& base, std::string_view pattern, const fs::path& follow_links_within,
                                    WalkLimits limits) {
    auto compiled = GlobPattern::compile(pattern);
    if (!compiled) return fail(compiled.error());
    auto state = std::make_unique<State>();
    state->pattern = std::move(*compiled);
    state->limits = limits;
    if (!follow_links_within.empty()) {
        // When the folder cannot be resolved, link_root stays empty and no link is followed.
        if (char* resolved = ::realpath(follow_links_within.c_str(), nullptr)) {
            state->link_root = resolved;
            std::free(resolved);
            if (state->link_root == "/") state->link_root.clear();  // every link would lead inside
        }
    }
    std::vector<uint32_t> start{0};
    state->close_over(start);
    // The base folder itself is never yielded: "**" alone closes to positions 0 and 1, and 1, the
    // end, is removed.
    std::erase(start, static_cast<uint32_t>(state->pattern.size()));
    std::string root = base.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    state->enter(std::move(root), std::move(start), true);
    return GlobWalker(std::move(state));
}

bool GlobWalker::cut_short() const {
    return state_ && state_->cut;
}

std::optional<std::string> GlobWalker::next() {
    if (!state_) return std::nullopt;
    auto& s = *state_;
    const auto end_position = static_cast<uint32_t>(s.pattern.size());
    while (!s.stack.empty()) {
        auto& frame = s.stack.back();
        if (frame.index >= frame.entries.size()) {
            s.stack.pop_back();
            continue;
        }
        const auto entry = frame.entries[frame.index++];
        const bool hidden = !entry.name.empty() && entry.name.front() == '.';
        std::vector<uint32_t> next;
        for (const uint32_t p : frame.positions) {
            if (p >= end_position) continue;
            const auto& component = s.pattern.component(p);
            if (component.any_depth) {
                if (!hidden) next.push_back(p);
            } else if (component_matches(component, entry.name)) {
                next.push_back(p + 1);
            }
        }
        if (next.empty()) continue;
        s.close_over(next);
        next.erase(std::unique(next.begin(), next.end()), next.end());
        const bool matched = next.back() == end_position;
        std::string path = frame.folder;
        if (path.back() != '/') path.push_back('/');
        path += entry.name;
        if (entry.is_folder || entry.is_link) {
            std::vector<uint32_t> open = next;
            std::erase(open, end_position);
            if (!open.empty() && (entry.is_folder || s.leads_inside(path))) {
                // This can reallocate the stack, so frame must not be used after the call; path is
                // already complete.
                s.enter(path, std::move(open), entry.is_link);
            }
        }
        // A matching folder that was entered has its frame on the stack already, so the next call
        // goes on below it.
        if (matched) return path;
    }
    return std::nullopt;
}

}  // namespace kestro::platform
