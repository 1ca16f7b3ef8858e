#include "shell/update_feed.h"

#include <sys/utsname.h>

#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestro::shell {

namespace {

struct Version {
    std::vector<uint64_t> numbers;
    std::string pre;
};

std::optional<Version> parse_version(std::string_view v) {
    if (v.starts_with('v')) v.remove_prefix(1);
    if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
    Version out;
    if (auto dash = v.find('-'); dash != std::string_view::npos) {
        out.pre = std::string(v.substr(dash + 1));
        v = v.substr(0, dash);
    }
    while (true) {
        size_t dot = v.find('.');
        std::string_view part = v.substr(0, dot);
        uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
        out.numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    if (out.numbers.size() != 3) return std::nullopt;
    return out;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto x = parse_version(a);
    auto y = parse_version(b);
    if (!x || !y) return std::nullopt;
    if (x->numbers != y->numbers) return x->numbers < y->numbers ? -1 : 1;
    if (x->pre == y->pre) return 0;
    if (x->pre.empty()) return 1;
    if (y->pre.empty()) return -1;
    return x->pre < y->pre ? -1 : 1;
}

Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text, std::string_view target,
                                                   std::string_view current) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("the update feed is not a JSON object");
    auto version = j.find("version");
    if (version == j.end() || !version->is_string()) return fail("the update feed has no version");
    auto order = compare_versions(version->get<std::string>(), current);
    if (!order) return fail("the update feed's version is invalid: " + version->get<std::string>());
    if (*order <= 0) return std::optional<UpdateInfo>{};

    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object()) return fail("the update feed lists no platforms");
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) {
        return fail("the update feed has no package for " + std::string(target));
    }
    UpdateInfo info;
    info.version = version->get<std::string>();
    if (auto d = j.find("pub_date"); d != j.end() && d->is_string()) info.date = d->get<std::string>();
    if (auto n = j.find("notes"); n != j.end() && n->is_string()) info.body = n->get<std::string>();
    auto url = entry->find("url");
    auto sig = entry->find("signature");
    if (url == entry->end() || !url->is_string() || sig == entry->end() || !sig->is_string()) {
        return fail("the update feed's package for " + std::string(target) + " lacks its url or signature");
    }
    info.url = url->get<std::string>();
    info.signature = sig->get<std::string>();
    return std::optional<UpdateInfo>(std::move(info));
}

std::string update_target() {
    struct utsname u{};
    std::string arch = uname(&u) == 0 ? u.machine : "unknown";
    return "linux-" + arch;
}

}  // namespace kestro::shell
