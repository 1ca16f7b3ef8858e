// The program as `cmake --install` and the Debian package lay it out: it runs
// from its prefix alone, and its menu entry, icons and metainfo are complete
// and pass the desktop's own validators.

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <set>
#include <sstream>

#include "platform/spawn.h"
#include "qt/program_process.h"
#include "support/temp_dir.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// A size added here is required at once by both tests, since installed_files() builds an icon path
// from each entry.
const char* const kIconSizes[] = {"16x16", "22x22",   "24x24",   "32x32",  "48x48",
                                  "64x64", "128x128", "256x256", "512x512"};

// An error from run_process is recorded as a test failure and gives a default SpawnOutput. A
// command that ran but failed is not reported here, so callers check succeeded() themselves.
platform::SpawnOutput run(std::vector<std::string> argv, int seconds = 120) {
    platform::SpawnRequest request;
    request.argv = std::move(argv);
    request.time_limit = std::chrono::seconds(seconds);
    auto out = platform::run_process(request);
    EXPECT_TRUE(out) << out.error();
    return out ? *out : platform::SpawnOutput{};
}

// The names come from the source tree, so a new .toml file there is expected in the install and in
// the package without a change here. Directory order is unspecified, and callers only test for
// presence.
std::vector<std::string> provider_files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(KESTRO_SOURCE_DIR "/providers")) {
        if (entry.path().extension() == ".toml") names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every file the program needs under its prefix, relative to it.
std::vector<std::string> installed_files() {
    std::vector<std::string> files = {"bin/kestro", "share/applications/com.orvika.app.desktop",
                                      "share/metainfo/com.orvika.app.metainfo.xml"};
    for (const auto& name : provider_files()) files.push_back("share/orvika/providers/" + name);
    for (const char* size : kIconSizes)
        files.push_back(std::string("share/icons/hicolor/") + size + "/apps/com.orvika.app.png");
    return files;
}

TEST(Install, TheInstalledProgramRunsFromItsPrefixUntilItsFirstMonitorRound) {
    testing::process_qapp();
    testing::TempDir tmp;
    const fs::path prefix = tmp.path() / "prefix";
    const auto installed = run({KESTRO_CMAKE_COMMAND, "--install", KESTRO_BINARY_DIR, "--prefix", prefix.string()});
    // Stops the test, since everything below reads the prefix. The file checks that follow carry
    // on after a failure, so one run lists every absent file.
    ASSERT_TRUE(installed.succeeded()) << installed.out << installed.err;
    for (const auto& file : installed_files()) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    // With no resources folder beside the binary, the start below has to get its provider files
    // from the share folder.
    EXPECT_FALSE(fs::exists(prefix / "bin" / "resources")) << "the program must find its share folder";

    const auto entry = run({"desktop-file-validate", (prefix / "share/applications/com.orvika.app.desktop").string()});
    // The validator can print warnings and still exit with success, so the output must be empty as
    // well.
    EXPECT_TRUE(entry.succeeded() && entry.out.empty()) << entry.out << entry.err;
    const auto metainfo =
        run({"appstreamcli", "validate", "--no-net", (prefix / "share/metainfo/com.orvika.app.metainfo.xml").string()});
    EXPECT_TRUE(metainfo.succeeded()) << metainfo.out << metainfo.err;

    testing::Program program(tmp, 0, prefix / "bin" / "kestro");
    QProcess p;
    program.start(p);
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray log;
    // It read the installed provider files, then ran a round of them.
    EXPECT_TRUE(testing::wait_for_output(p, log, "monitor: loaded provider '", 60000)) << log.toStdString();
    EXPECT_TRUE(testing::wait_for_output(p, log, "monitor: scan", 60000)) << log.toStdString();
    // Both log lines could also come from a process that then quit, so it must still be running
    // after the round.
    EXPECT_EQ(p.state(), QProcess::Running) << log.toStdString();
    // The program does not end by itself here. Waiting after the kill lets it go before tmp, which
    // holds its prefix, leaves scope.
    p.kill();
    p.waitForFinished(10000);
}

TEST(Install, TheDebianPackageHoldsTheProgramItsProvidersMenuEntryIconsAndMetainfo) {
    testing::TempDir tmp;
    // Taken from beside the cmake that configured the build, so a different cpack on the PATH is
    // not picked up.
    const fs::path cpack = fs::path(KESTRO_CMAKE_COMMAND).parent_path() / "cpack";
    const auto packed = run(
        {cpack.string(), "--config", KESTRO_BINARY_DIR "/CPackConfig.cmake", "-G", "DEB", "-B", tmp.path().string()},
        300);
    ASSERT_TRUE(packed.succeeded()) << packed.out << packed.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        if (entry.path().extension() == ".deb") deb = entry.path();
    }
    // The path stays empty when the loop met no .deb file, and the checks below need one to open.
    ASSERT_FALSE(deb.empty()) << packed.out;
    // The version macro is joined to its neighbours at compile time: version 1.2.3 would require a
    // name starting with "orvika_1.2.3_". What follows, such as the architecture, is left open.
    EXPECT_TRUE(deb.filename().string().starts_with("orvika_" KESTRO_VERSION "_")) << deb;

    // The last field of each line of the listing is the path.
    const auto listing = run({"dpkg", "-c", deb.string()});
    ASSERT_TRUE(listing.succeeded()) << listing.err;
    std::set<std::string> paths;
    std::istringstream lines(listing.out);
    // A line ending in " ./usr/bin/kestro" yields "./usr/bin/kestro". A line without a space is
    // kept whole, because npos + 1 wraps to 0.
    for (std::string line; std::getline(lines, line);) paths.insert(line.substr(line.rfind(' ') + 1));
    for (const auto& file : installed_files())
        EXPECT_TRUE(paths.contains("./usr/" + file)) << file << "\n" << listing.out;

    const auto depends = run({"dpkg-deb", "-f", deb.string(), "Depends"});
    ASSERT_TRUE(depends.succeeded()) << depends.err;
    // The engine's helper program runs the pages.
    for (const char* package : {"libqt6webenginecore6-bin", "libqt6webenginewidgets6", "libsodium23", "libzip4"}) {
        // Searching for the bare name lets the field carry version bounds after it.
        EXPECT_NE(depends.out.find(package), std::string::npos) << package << " in " << depends.out;
    }
}

}  // namespace
}  // namespace kestro
