// The login entry: a valid desktop file that starts the named program, with
// its icon, whatever characters the program's path holds.

#include "shell/autostart.h"

#include <gtest/gtest.h>

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace kestro::shell {
namespace {

namespace fs = std::filesystem;

// Takes an entry through its whole life on disk: path, not enabled, enabled, contents, disabled.
// The folders config and autostart are not made by the test, so enabling has to work from an empty
// directory.
TEST(Autostart, WritesAValidEntryForTheProgramAndItsIcon) {
    struct Case {
        const char* name;
        std::string program, icon;
        // The complete line expected in the file, after both rounds of escaping. A quote in the
        // path becomes \" for the command line and \\" in the file; a single backslash becomes two
        // and then four.
        std::string exec;
    };
    const Case cases[] = {
        {"installed", "/usr/bin/kestro", "com.orvika.app", R"(Exec="/usr/bin/kestro")"},
        {"a build tree with blanks", "/home/dev/my builds/kestro",
         "/home/dev/my builds/resources/icons/com.orvika.app.png", R"(Exec="/home/dev/my builds/kestro")"},
        // Quotes, $ and ` are escaped for the command line, that backslash once more for the file, % for field codes.
        {"shell characters", "/opt/a\"b$c`d\\e%f/kestro", "com.orvika.app",
         R"(Exec="/opt/a\\"b\\$c\\`d\\\\e%%f/kestro")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir tmp;
        const fs::path entry = autostart_entry_path(tmp.path() / "config", "com.orvika.app");
        EXPECT_EQ(entry, tmp.path() / "config" / "autostart" / "com.orvika.app.desktop");
        EXPECT_FALSE(is_autostart_enabled(entry));
        ASSERT_TRUE(enable_autostart(entry, "Orvika", c.program, c.icon));
        EXPECT_TRUE(is_autostart_enabled(entry));

        const std::string text = testing::read_text(entry);
        // The line breaks on both sides make this a match of a whole line, so extra text before or
        // after the value fails.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nIcon=" + c.icon + "\n"), std::string::npos) << text;
        // An independent judge of the format. desktop-file-validate has to be installed: failing
        // to start it stops the test, while a complaint from it is a failed check that prints its
        // output.
        platform::SpawnRequest validate;
        validate.argv = {"desktop-file-validate", entry.string()};
        auto run = platform::run_process(validate);
        ASSERT_TRUE(run) << run.error();
        EXPECT_TRUE(run->succeeded()) << run->out << run->err;

        ASSERT_TRUE(disable_autostart(entry));
        EXPECT_FALSE(is_autostart_enabled(entry));
    }
}

// Without this rule a name could bring in a key of its own, such as Hidden=true, which makes
// desktops ignore the entry. Just the start of a line is searched for, so the words may remain
// inside the value.
TEST(Autostart, ALineBreakInANameOrIconCannotAddLinesToTheEntry) {
    const std::string text = autostart_entry("Orvika\nHidden=true", "/usr/bin/kestro", "icon\nNoDisplay=true");
    EXPECT_EQ(text.find("\nHidden="), std::string::npos) << text;
    EXPECT_EQ(text.find("\nNoDisplay="), std::string::npos) << text;
}

}  // namespace
}  // namespace kestro::shell
