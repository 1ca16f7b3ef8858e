// Where a copy of the program finds its resources, what its login entry
// starts, and when it leaves updates to the system's package manager.

#include "shell/program_place.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kestro::shell {
namespace {

namespace fs = std::filesystem;

// Walks through the states in order, each step adding to the folders left by the one before:
// nothing, the share folder, a plain file in the way, and at last a real folder beside the
// program.
TEST(ProgramPlace, FindsTheResourcesBesideTheProgramFirstThenInTheInstalledShareFolder) {
    testing::TempDir tmp;
    const fs::path bin = tmp.path() / "prefix" / "bin";
    fs::create_directories(bin);
    EXPECT_FALSE(find_resources(bin, "../share/orvika")) << "neither place exists";

    fs::create_directories(tmp.path() / "prefix" / "share" / "orvika" / "providers");
    auto installed = find_resources(bin, "../share/orvika");
    ASSERT_TRUE(installed);
    // Paths compare piece by piece, so the result must have its .. resolved:
    // prefix/bin/../share/orvika would not be equal to this.
    EXPECT_EQ(installed->folder, tmp.path() / "prefix" / "share" / "orvika");
    EXPECT_TRUE(installed->installed);

    // A file of that name is no resource folder.
    tmp.write("prefix/bin/resources", "");
    EXPECT_TRUE(find_resources(bin, "../share/orvika")->installed);
    // The file has to go first, since a folder cannot be created under a name that a file holds.
    fs::remove(bin / "resources");

    fs::create_directories(bin / "resources");
    auto beside = find_resources(bin, "../share/orvika");
    ASSERT_TRUE(beside);
    // The share folder is still there, so this shows that the folder beside the program wins.
    EXPECT_EQ(beside->folder, bin / "resources");
    EXPECT_FALSE(beside->installed);
}

TEST(ProgramPlace, TheLoginEntryNamesAnInstalledProgramRatherThanTheBuildTree) {
    testing::TempDir tmp;
    const fs::path running = tmp.write("build/kestro", "");
    const fs::path build_icon = tmp.path() / "build" / "resources" / "icons" / "com.orvika.app.png";
    const fs::path local_copy = tmp.write("local/bin/kestro", "");
    const fs::path package_copy = tmp.write("usr/bin/kestro", "");
    const fs::path not_a_program = tmp.write("opt/bin/kestro", "");
    // The execute permission is what sets the copies apart from not_a_program, which can be read
    // and written but not run.
    for (const auto& p : {running, local_copy, package_copy}) fs::permissions(p, fs::perms::owner_all);
    fs::permissions(not_a_program, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* name;
        bool installed;
        // Candidates in order of preference; the first that exists and can be run is taken.
        std::vector<fs::path> copies;
        fs::path program;
        std::string icon;
    };
    // The first row offers a usable copy and still expects the running program, because an
    // installed one ignores the list. In the second, two candidates are passed over and local_copy
    // wins although package_copy would do as well. The icon is a bare name when an installed
    // program is chosen, and the full path of the build tree's picture otherwise.
    const Case cases[] = {
        {"an installed program names itself", true, {local_copy}, running, "com.orvika.app"},
        {"a build tree's program names the first installed copy",
         false,
         {not_a_program, tmp.path() / "none", local_copy, package_copy},
         local_copy,
         "com.orvika.app"},
        {"with no installed copy, the build tree's own program",
         false,
         {tmp.path() / "none", not_a_program},
         running,
         build_icon.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto login = login_program(running, c.installed, c.copies, build_icon);
        EXPECT_EQ(login.program, c.program.string());
        EXPECT_EQ(login.icon, c.icon);
    }
}

// An empty reason means the program may update itself; otherwise the text says why not.
TEST(ProgramPlace, OnlyAProgramThisUserCanReplaceOutsideTheSystemsFoldersUpdatesItself) {
    struct Case {
        const char* program;
        bool replaceable;
        std::optional<std::string> reason;
    };
    const std::string prefix = "updates come from the system's package manager: ";
    // Lying under /usr is enough to refuse, even with a replaceable file, but /usr/local is exempt
    // and depends on the flag alone. /usrlocal shows that whole folder names are compared and not
    // just leading letters.
    const Case cases[] = {
        {"/usr/bin/kestro", true, prefix + "/usr/bin/kestro lies under /usr"},
        {"/usr/local/bin/kestro", true, std::nullopt},
        {"/usr/local/bin/kestro", false, prefix + "/usr/local/bin/kestro is not writable by this user"},
        {"/usrlocal/kestro", true, std::nullopt},
        {"/home/dev/orvika/build/gui/kestro", true, std::nullopt},
        {"/opt/orvika/kestro", false, prefix + "/opt/orvika/kestro is not writable by this user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(system_update_reason(c.program, c.replaceable), c.reason);
    }
}

// The first three checks need no change of permissions: a writable program, a missing file in a
// writable folder, and a missing folder.
TEST(ProgramPlace, TheProgramIsReplaceableOnlyWhenItAndItsFolderAreWritable) {
    testing::TempDir tmp;
    const fs::path program = tmp.write("bin/kestro", "program");
    EXPECT_TRUE(can_replace(program));
    EXPECT_FALSE(can_replace(tmp.path() / "bin" / "missing"));
    EXPECT_FALSE(can_replace(tmp.path() / "gone" / "kestro"));
    // Root is not held back by permission bits, so the refusals below would not happen. The checks
    // above have already run by then.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    // The program file itself stays writable, so a refusal here can only come from its folder.
    fs::permissions(tmp.path() / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(can_replace(program)) << "the new file could not be written beside it";
    // With the folder writable again, the file's own permission is the one obstacle left for the
    // last check. Files in a folder without write permission could not be deleted afterwards
    // either.
    fs::permissions(tmp.path() / "bin", fs::perms::owner_all);
    fs::permissions(program, fs::perms::owner_read);
    EXPECT_FALSE(can_replace(program));
}

// An answer line is the owner, a colon and a blank, then the path. The owner may itself hold a
// colon, as in orvika:amd64, so cutting at the first colon would lose the architecture.
TEST(ProgramPlace, ReadsTheOwningPackageFromDpkgsAnswer) {
    const fs::path program = "/opt/orvika/kestro";
    struct Case {
        const char* name;
        const char* output;
        std::optional<std::string> owner;
    };
    // Diversion lines can end in the very same path, so they have to be skipped by their wording;
    // otherwise "diversion by local from" would pass for a package. The path must match to its
    // end, which rules out kestro-helper and the folder alone.
    const Case cases[] = {
        {"one package", "orvika: /opt/orvika/kestro\n", "orvika"},
        {"with its architecture", "orvika:amd64: /opt/orvika/kestro\n", "orvika:amd64"},
        {"shared by two", "orvika, orvika-extra: /opt/orvika/kestro\n", "orvika, orvika-extra"},
        {"after a diversion",
         "diversion by local from: /opt/orvika/kestro\ndiversion by local to: /opt/orvika/kestro.real\n"
         "orvika: /opt/orvika/kestro\n",
         "orvika"},
        {"a diversion alone names no owner", "diversion by local from: /opt/orvika/kestro\n", std::nullopt},
        {"another file", "orvika: /opt/orvika/kestro-helper\n", std::nullopt},
        {"its folder", "orvika: /opt/orvika\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dpkg_owner(c.output, program), c.owner);
    }
}

}  // namespace
}  // namespace kestro::shell
