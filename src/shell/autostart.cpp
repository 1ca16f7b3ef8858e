/*
 * Turns launch at login on and off by writing or removing one desktop file. That file is the only
 * state: callers get its path from autostart_entry_path() and pass the same path to the other
 * functions, and enabling again writes it anew.
 */
#include "shell/autostart.h"

#include <cstring>
#include <system_error>

#include "platform/atomic_file.h"

namespace kestro::shell {

namespace fs = std::filesystem;

fs::path autostart_entry_path(const fs::path& config_home, const std::string& identifier) {
    // The suffix is appended as text because replace_extension() would cut a dotted identifier:
    // "a.b" would become "a.desktop".
    return config_home / "autostart" / (identifier + ".desktop");
}

namespace {

// A value of a desktop file holds no line break.
std::string one_line(const std::string& text) {
    // A line break left in a value would start a new line of the file, read as a key of its own.
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

}  // namespace

std::string autostart_entry(const std::string& name, const std::string& program, const std::string& icon) {
    std::string quoted = "\"";
    for (char c : program) {
        // First pass, quoting for the Exec key: /opt/a$b becomes "/opt/a\$b". The surrounding
        // quotes keep a path with spaces one argument.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // In a desktop file a backslash itself is escaped once more, and a per cent sign starts a field code.
    std::string exec;
    // Second pass over the quoted text: "/opt/a\$b" becomes "/opt/a\\$b", and 50% becomes 50%%.
    // The order matters, as the backslashes added by the first pass need doubling too.
    for (char c : quoted) {
        if (c == '\\' || c == '%') exec += c;
        exec += c;
    }
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + one_line(name) + "\nExec=" + one_line(exec) +
           "\nIcon=" + one_line(icon) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<void> enable_autostart(const fs::path& entry, const std::string& name, const std::string& program,
                              const std::string& icon) {
    std::error_code ec;
    // A folder that already exists is no error, so `ec` is tested rather than the returned bool.
    fs::create_directories(entry.parent_path(), ec);
    if (ec) return fail("failed to create " + entry.parent_path().string() + ": " + ec.message());
    auto written = platform::write_file_atomically(entry, autostart_entry(name, program, icon));
    if (!written) {
        const auto& [step, err] = written.error();
        return fail("failed to write " + entry.string() + ": " + std::string(step) + ": " + std::strerror(err));
    }
    return {};
}

Result<void> disable_autostart(const fs::path& entry) {
    std::error_code ec;
    // Removing a missing file sets no error, so disabling twice succeeds.
    fs::remove(entry, ec);
    if (ec) return fail("failed to remove " + entry.string() + ": " + ec.message());
    return {};
}

bool is_autostart_enabled(const fs::path& entry) {
    std::error_code ec;
    // Only the presence of a regular file counts, not its text; a failed lookup reads as false.
    return fs::is_regular_file(entry, ec);
}

}  // namespace kestro::shell
