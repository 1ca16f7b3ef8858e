/*
 * Checks the manifest built into the program and the permission rules read from it. The shared
 * manifest() supplies the capabilities, and the tests pass their scopes to the functions that
 * decide on plugin commands, links and file paths. The file tests build real folders and symbolic
 * links in a temporary directory, because a path's spelling alone does not show where it leads.
 * The Manifest tests then pin the declared values and the texts the parser must refuse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/capability.h"
#include "shell/manifest.h"
#include "support/temp_dir.h"

namespace kestro::shell {
namespace {

namespace fs = std::filesystem;

// Parsed once, on the first call, and shared by the tests. If parsing fails, that first caller
// records the error and everyone gets an empty Manifest, so code that needs a capability must
// check the size or use at(0), which throws instead of reading past the end.
const Manifest& manifest() {
    static const Manifest m = [] {
        auto parsed = parse_manifest(embedded_manifest_json());
        EXPECT_TRUE(parsed) << parsed.error();
        return parsed ? *parsed : Manifest{};
    }();
    return m;
}

TEST(Capability, GrantsExactlyTheListedPluginCommandsToTheThreeWindows) {
    const auto& caps = manifest().capabilities;
    ASSERT_EQ(caps.size(), 1u);
    // An exact count, so granting or removing a command in the manifest means changing this number
    // too.
    EXPECT_EQ(caps[0].command_count(), 140u);

    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    // The refusals vary one thing at a time from pet and plugin:window|show: an unlisted command,
    // another plugin, a capital letter, an unknown window, an empty command, an empty plugin name,
    // and no plugin prefix.
    const Case cases[] = {
        {"pet", "plugin:window|show", true},
        {"tasks", "plugin:store|set", true},
        {"social", "plugin:updater|download_and_install", true},
        {"social", "plugin:app|framework_version", true},
        {"pet", "plugin:window|set_fullscreen", false},
        {"pet", "plugin:fs|write_file", false},
        {"pet", "plugin:shell|execute", false},
        {"pet", "plugin:Window|show", false},
        {"elsewhere", "plugin:window|show", false},
        {"pet", "plugin:window|", false},
        {"pet", "plugin:|show", false},
        {"pet", "window|show", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.command);
        auto r = check_plugin_command(caps, c.window, c.command);
        EXPECT_EQ(r.has_value(), c.allowed);
        if (!r) {
            EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

// The scheme has to match from the first character, so a leading blank is enough to refuse an
// otherwise good link. The program's own orvika scheme is refused as well.
TEST(Capability, OpenerScopeTakesWebMailAndPhoneLinksOnly) {
    const Scope& scope = manifest().capabilities.at(0).opener;
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a/b?c", true},
        {"http://localhost:8080/", true},
        {"mailto:someone@example.com", true},
        {"tel:+123", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"orvika://localhost/index.html", false},
        {" https://example.com", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(url_in_scope(scope, url), allowed);
    }
}

TEST(Capability, FileScopeStaysInsideTheResourceFolder) {
    testing::TempDir tmp;
    const fs::path res = tmp.path() / "res";
    fs::create_directories(res / "providers");
    std::ofstream(res / "providers" / "a.toml") << "x";
    fs::create_directories(tmp.path() / "outside");
    std::ofstream(tmp.path() / "outside" / "secret") << "s";
    // A link that sits inside the resource folder but leads out of it. Its target holds a real
    // file, so the refusal below cannot come from the file being absent.
    fs::create_directory_symlink(tmp.path() / "outside", res / "link");

    const Scope& scope = manifest().capabilities.at(0).fs;
    struct Case {
        fs::path path;
        bool allowed;
    };
    // A file that does not exist yet is allowed as long as it would lie inside. From
    // res/providers, two steps up reach the temporary folder, so that path ends at outside/secret.
    // res-other shares the first letters of res but is a different folder, and a relative path is
    // refused even though res holds such a file.
    const Case cases[] = {
        {res, true},
        {res / "providers" / "a.toml", true},
        {res / "providers" / "missing.toml", true},
        {res / "providers" / ".." / ".." / "outside" / "secret", false},
        {res / "link" / "secret", false},
        {tmp.path() / "res-other", false},
        {"providers/a.toml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = path_in_scope(scope, res, c.path);
        EXPECT_EQ(r.has_value(), c.allowed);
        if (!r) {
            EXPECT_EQ(r.error(), "forbidden path: " + c.path.string());
        }
    }
}

// The same rules applied to a list of root folders in place of a manifest scope. The refusal
// repeats the path as it was asked for, not where a link leads.
TEST(Capability, FolderRootsHoldTheirOwnTreeAndSayNothingOfOtherPaths) {
    testing::TempDir tmp;
    const fs::path data = tmp.path() / "data";
    fs::create_directories(data / "skins" / "mine");
    fs::create_directories(tmp.path() / "data-other");
    fs::create_directory_symlink("/etc", data / "etc-link");

    struct Case {
        fs::path path;
        bool allowed;
    };
    const Case cases[] = {
        {data, true},
        {data / "skins" / "mine", true},
        {data / "skins" / "not-yet", true},
        {"/etc", false},
        {"/etc/no-such-file-here", false},
        {data / "etc-link", false},
        {data / ".." / "data-other", false},
        {tmp.path() / "data-other", false},
        {"data/skins", false},
        {"", false},
    };
    // Both /etc, which exists, and a made-up name below it must give the same wording, so that the
    // answer does not reveal which files are there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto r = path_under_roots({data}, c.path);
        EXPECT_EQ(r.has_value(), c.allowed);
        if (!r) {
            // The same words for a path that exists and one that does not.
            EXPECT_EQ(r.error(), "forbidden path: " + c.path.string() + " is outside the folders the program shows");
        }
    }
    // With no roots nothing is inside, so an empty list refuses everything instead of lifting the
    // limit.
    EXPECT_FALSE(path_under_roots({}, data));
}

TEST(Manifest, DeclaresThePackageTheThreeWindowsAndThePolicy) {
    const Manifest& m = manifest();
    EXPECT_EQ(m.product_name, "Orvika");
    EXPECT_EQ(m.version, KESTRO_VERSION);
    EXPECT_EQ(m.identifier, "com.orvika.app");
    ASSERT_EQ(m.windows.size(), 3u);
    EXPECT_EQ(m.windows[0].label, "pet");
    EXPECT_EQ(m.windows[1].label, "social");
    EXPECT_EQ(m.windows[2].label, "tasks");
    for (const auto& w : m.windows) EXPECT_FALSE(w.visible) << w.label;

    const WindowConfig* pet = m.window("pet");
    ASSERT_NE(pet, nullptr);
    // The position is optional, and an empty optional compares unequal to a number, so this also
    // fails if the manifest leaves x out. The social window below has none.
    EXPECT_EQ(pet->x, 600);
    EXPECT_EQ(pet->y, 400);
    EXPECT_TRUE(pet->transparent);
    EXPECT_FALSE(pet->decorations);
    EXPECT_TRUE(pet->always_on_top);
    EXPECT_FALSE(m.window("social")->x.has_value());
    EXPECT_EQ(m.window("tasks")->title, "岚豆任务气泡");

    // The policy is compared as one string, so even a reordered source or a changed blank fails
    // here.
    EXPECT_EQ(m.csp,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' asset: https://asset.localhost data: blob:; "
              "connect-src 'self' ipc: http://ipc.localhost https://github.com https://api.github.com");
}

// In order: valid JSON of the wrong kind, JSON cut short, a window without its label, and a width
// that is not a number.
TEST(Manifest, RejectsTextThatIsNoManifest) {
    EXPECT_FALSE(parse_manifest("[]"));
    EXPECT_FALSE(parse_manifest("{"));
    EXPECT_FALSE(parse_manifest(R"({"app": {"windows": [{"title": "no label"}]}})"));
    EXPECT_FALSE(parse_manifest(R"({"app": {"windows": [{"label": "x", "width": "wide"}]}})"));
}

}  // namespace
}  // namespace kestro::shell
