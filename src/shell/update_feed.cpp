/*
 * Turns the text of a feed into an update offer, an empty answer or an error. read_update_feed
 * parses the JSON and orders its version against the running one through compare_versions; for a
 * newer version it goes on to the target's entry and puts the package address through
 * check_package_address. That check and check_feed_address share one rule in check_update_address
 * and differ in the word used in the error. The functions share no state and open no connection;
 * update_target supplies the key that feeds list packages under.
 */
#include "shell/update_feed.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_read.h"

namespace kestro::shell {

namespace {

// The views in pre point into the text given to parse_version, so that text must outlive the
// Version.
struct Version {
    std::array<uint64_t, 3> core{};
    std::vector<std::string_view> pre;  // dot-separated identifiers; empty for a release
};

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers rely on this to refuse stray dots, because is_digits and is_identifier both reject an
// empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t dot = s.find('.');
        out.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

// MAJOR.MINOR.PATCH[-PRE][+BUILD], with an optional "v" in front.
std::optional<Version> parse_version(std::string_view v) {
    if (v.starts_with('v')) v.remove_prefix(1);
    // Build metadata is cut off before the search for a dash, since it may hold dashes itself: in
    // "1.2.3+a-b" the dash would otherwise start a pre-release. It is checked for form and then
    // dropped, so it has no say in the order.
    if (const auto plus = v.find('+'); plus != std::string_view::npos) {
        for (const auto part : split_dots(v.substr(plus + 1)))
            if (!is_identifier(part)) return std::nullopt;
        v = v.substr(0, plus);
    }
    Version out;
    // The first dash ends the core and later ones belong to the identifiers: "1.0.0-rc-1.2" gives
    // "rc-1" and "2". A bare "1.0.0-" leaves one empty identifier and is refused.
    if (const auto dash = v.find('-'); dash != std::string_view::npos) {
        out.pre = split_dots(v.substr(dash + 1));
        for (const auto part : out.pre) {
            // Numeric identifiers take no leading zeros, or "01" and "1" would tie.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return std::nullopt;
        }
        v = v.substr(0, dash);
    }
    const auto numbers = split_dots(v);
    if (numbers.size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
        const auto part = numbers[i];
        if (!is_digits(part)) return std::nullopt;
        // A number too large for 64 bits sets ec, so the version is refused instead of wrapping
        // round to a small one.
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), out.core[i]);
        if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    }
    return out;
}

// Pre-release identifiers: numbers compare as numbers (of any length) and
// sort before words, which compare in ASCII order.
int compare_identifier(std::string_view a, std::string_view b) {
    const bool na = is_digits(a);
    const bool nb = is_digits(b);
    if (na != nb) return na ? -1 : 1;
    // parse_version has refused leading zeros, so the longer number is the larger: "10" beats "9"
    // by length alone. Numbers of equal length order correctly as text, and no conversion means no
    // overflow.
    if (na && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    const auto x = parse_version(a);
    const auto y = parse_version(b);
    if (!x || !y) return std::nullopt;
    // Arrays compare element by element, so 1.10.0 is above 1.9.9 because 10 > 9 settles it at the
    // second number.
    if (x->core != y->core) return x->core < y->core ? -1 : 1;
    // A release outranks every pre-release of it.
    if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
        if (const int c = compare_identifier(x->pre[i], y->pre[i]); c != 0) return c;
    }
    // All shared identifiers tie here, so the longer list wins: "1.0.0-alpha" sorts before
    // "1.0.0-alpha.1".
    if (x->pre.size() == y->pre.size()) return 0;
    return x->pre.size() < y->pre.size() ? -1 : 1;
}

Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text, std::string_view target,
                                                   std::string_view current) {
    auto parsed = platform::parse_json(text, platform::kFeedJsonLimits);
    if (!parsed) return fail("the update feed is not readable: " + parsed.error());
    const nlohmann::json& j = *parsed;
    if (!j.is_object()) return fail("the update feed is not a JSON object");
    auto version = j.find("version");
    if (version == j.end() || !version->is_string()) return fail("the update feed has no version");
    // The length is bounded before the version is compared or quoted in an error, which keeps the
    // message below short as well.
    if (version->get_ref<const std::string&>().size() > kMaxVersionLength) {
        return fail("the update feed's version is longer than " + std::to_string(kMaxVersionLength) + " characters");
    }
    auto order = compare_versions(version->get<std::string>(), current);
    if (!order) return fail("the update feed's version is invalid: " + version->get<std::string>());
    // An equal or older version ends the reading here, before the platforms are looked at. A feed
    // that lacks this target is therefore an error only when it announces something newer.
    if (*order <= 0) return std::optional<UpdateInfo>{};

    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object()) return fail("the update feed lists no platforms");
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) {
        return fail("the update feed has no package for " + std::string(target));
    }
    UpdateInfo info;
    info.version = version->get<std::string>();
    // Date and notes are optional: when missing or not a string they stay empty, while a missing
    // url or signature fails the whole feed.
    if (auto d = j.find("pub_date"); d != j.end() && d->is_string()) info.date = d->get<std::string>();
    if (auto n = j.find("notes"); n != j.end() && n->is_string()) info.body = n->get<std::string>();
    auto url = entry->find("url");
    auto sig = entry->find("signature");
    if (url == entry->end() || !url->is_string() || sig == entry->end() || !sig->is_string()) {
        return fail("the update feed's package for " + std::string(target) + " lacks its url or signature");
    }
    info.url = url->get<std::string>();
    if (auto address = check_package_address(info.url); !address) return fail(address.error());
    info.signature = sig->get<std::string>();
    return std::optional<UpdateInfo>(std::move(info));
}

namespace {

Result<void> check_update_address(std::string_view url, std::string_view what) {
    std::string lower(url);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.starts_with("https://")) return {};
    if (lower.starts_with("http://")) {
        std::string_view authority = std::string_view(lower).substr(7);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        // Whatever stands before an "@" is a user name, not the host.
        if (authority.find('@') == std::string_view::npos) {
            // A bracketed host has colons of its own, so it runs to the closing bracket:
            // "[::1]:80" gives "[::1]" and ":80". Without that bracket npos + 1 wraps to 0, the
            // host is empty and the address is refused.
            const std::string_view host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                                     : authority.substr(0, authority.find(':'));
            const std::string_view port = authority.substr(host.size());
            // What follows the host must be nothing, or a colon with at least one digit. This
            // refuses "localhost:" and also "[::1]x", where the rest is no port at all.
            const bool port_ok = port.empty() || (port.size() > 1 && port.front() == ':' && is_digits(port.substr(1)));
            if (port_ok && (host == "127.0.0.1" || host == "[::1]" || host == "localhost")) return {};
        }
    }
    return fail("the update " + std::string(what) + " must be an https:// address: " + std::string(url));
}

}  // namespace

Result<void> check_feed_address(std::string_view url) {
    return check_update_address(url, "feed");
}

Result<void> check_package_address(std::string_view url) {
    return check_update_address(url, "package");
}

std::string update_target() {
    struct utsname u {};
    // If uname fails the key becomes "linux-unknown", and read_update_feed then reports a missing
    // package for a newer version unless the feed lists that very key.
    std::string arch = uname(&u) == 0 ? u.machine : "unknown";
    return "linux-" + arch;
}

}  // namespace kestro::shell
