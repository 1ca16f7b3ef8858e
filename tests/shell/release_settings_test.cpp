// The manifest a build embeds: the project's version, and the update feed and
// key only when the build names both.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/spawn.h"
#include "shell/manifest.h"
#include "support/temp_dir.h"

namespace kestro::shell {
namespace {

namespace fs = std::filesystem;

// Runs the build's manifest step on the source manifest and parses what it wrote.
Result<Manifest> configured(const std::string& version, const std::string& endpoint, const std::string& pubkey) {
    testing::TempDir tmp;
    const fs::path out = tmp.path() / "manifest.json";
    platform::SpawnRequest request;
    request.argv = {KESTRO_CMAKE_COMMAND,
                    "-DINPUT=" KESTRO_SOURCE_DIR "/web/manifest.json",
                    "-DOUTPUT=" + out.string(),
                    "-DVERSION=" + version,
                    "-DENDPOINT=" + endpoint,
                    "-DPUBKEY=" + pubkey,
                    "-P",
                    KESTRO_SOURCE_DIR "/cmake/configure_manifest.cmake"};
    request.time_limit = std::chrono::seconds(30);
    auto run = platform::run_process(request);
    if (!run) return fail(run.error());
    if (!run->succeeded()) return fail(run->err);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return parse_manifest(text.str());
}

TEST(ReleaseSettings, TheManifestCarriesTheFeedAndKeyOnlyWhenBothAreGiven) {
    struct Case {
        const char* name;
        std::string endpoint, pubkey;
        bool on;
    };
    const Case cases[] = {
        {"both", "https://example.org/latest.json", "UldReleaseKey=", true},
        {"no key", "https://example.org/latest.json", "", false},
        {"no endpoint", "", "UldReleaseKey=", false},
        {"neither", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = configured("1.2.3", c.endpoint, c.pubkey);
        ASSERT_TRUE(m) << m.error();
        EXPECT_EQ(m->version, "1.2.3");
        if (c.on) {
            EXPECT_EQ(m->updater.endpoints, std::vector<std::string>{c.endpoint});
            EXPECT_EQ(m->updater.pubkey, c.pubkey);
        } else {
            EXPECT_TRUE(m->updater.endpoints.empty());
            EXPECT_EQ(m->updater.pubkey, "");
        }
        // Everything else of the source manifest is kept.
        EXPECT_EQ(m->identifier, "com.orvika.app");
        EXPECT_EQ(m->windows.size(), 3u);
    }
}

TEST(ReleaseSettings, ThisBuildEmbedsTheProjectVersion) {
    auto m = parse_manifest(embedded_manifest_json());
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, KESTRO_VERSION);
    // Updates are on exactly when both settings are there.
    EXPECT_EQ(m->updater.endpoints.empty(), m->updater.pubkey.empty());
}

}  // namespace
}  // namespace kestro::shell
