/*
 * Takes snapshots of the running processes from procfs and works out each one's CPU use between
 * them. A refresh walks the numeric folders, parses each stat record and matches it with what the
 * previous refresh kept under the same pid. Results gather in local containers that replace the
 * old ones at the end, and a pid index is then rebuilt for lookups. CPU use needs two readings, so
 * a newly seen process reports 0.
 */
#include "platform/process_table_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/fd.h"

namespace kestro::platform {

namespace {

// Reads a small procfs file relative to an open folder; empty on any failure.
size_t read_small(int folder_fd, const char* relative, char* buffer, size_t size) {
    const Fd fd(::openat(folder_fd, relative, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return 0;
    size_t total = 0;
    // One read may return less than asked, so it repeats until the buffer is full or nothing more
    // comes.
    while (total < size) {
        const ssize_t got = ::read(fd.get(), buffer + total, size - total);
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

// name is a view into the text given to parse_stat, so a record must not outlive that buffer.
struct StatRecord {
    std::string_view name;
    ProcessId parent = 0;
    uint64_t cpu_ticks = 0;
    uint64_t start_time = 0;
};

// "pid (name) state ppid ..." where the name may hold spaces and parentheses,
// so the fields start after the last ")".
std::optional<StatRecord> parse_stat(std::string_view text) {
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    StatRecord record;
    // For "12 (a) b) S 7 ..." the name is "a) b" and the parent is 7.
    record.name = text.substr(open + 1, close - open - 1);
    std::string_view rest = text.substr(close + 1);
    // Fields after the name, counted from 3 (state) as procfs documents them.
    uint64_t utime = 0, stime = 0;
    int field = 3;
    size_t pos = 0;
    while (pos < rest.size() && field <= 22) {
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        size_t end = rest.find(' ', pos);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view token = rest.substr(pos, end - pos);
        uint64_t value = 0;
        // The state field is a letter, so a failed parse cannot end the loop; only the parent and
        // the start time must be numbers.
        const bool numeric = std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc{};
        if (field == 4) {
            if (!numeric) return std::nullopt;
            record.parent = static_cast<ProcessId>(value);
        } else if (field == 14) {
            utime = value;
        } else if (field == 15) {
            stime = value;
        } else if (field == 22) {
            if (!numeric) return std::nullopt;
            record.start_time = value;
        }
        pos = end;
        ++field;
    }
    // field passes 22 only once the start time has been read, so a record cut short is refused.
    if (field <= 22) return std::nullopt;
    record.cpu_ticks = utime + stime;
    return record;
}

// The kernel keeps 15 bytes of a name; a longer program name is recovered from
// the first argument when it starts with what the kernel kept.
std::string full_name(int proc_fd, const std::string& pid_folder, std::string_view comm) {
    // A name under 15 bytes was not cut, so cmdline is read only for longer ones.
    if (comm.size() < 15) return std::string(comm);
    char buffer[4096];
    const size_t got = read_small(proc_fd, (pid_folder + "/cmdline").c_str(), buffer, sizeof buffer);
    std::string_view first(buffer, got);
    // Zero bytes separate the arguments in cmdline; without one, substr keeps the whole text.
    first = first.substr(0, first.find('\0'));
    const size_t slash = first.rfind('/');
    if (slash != std::string_view::npos) first.remove_prefix(slash + 1);
    // With the kernel's "long-program-na", an argument /opt/bin/long-program-name gives
    // "long-program-name". An empty or unrelated argument leaves the kernel's name.
    if (first.size() > comm.size() && first.starts_with(comm)) return std::string(first);
    return std::string(comm);
}

}  // namespace

LinuxProcessTable::LinuxProcessTable(std::filesystem::path proc_root, Now now, long ticks_per_second)
    : proc_root_(std::move(proc_root)),
      now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      ticks_per_second_(static_cast<double>(ticks_per_second > 0 ? ticks_per_second : ::sysconf(_SC_CLK_TCK))) {
    // sysconf can give -1, and refresh divides by this value, so it must be positive.
    if (ticks_per_second_ <= 0) ticks_per_second_ = 100;
}

void LinuxProcessTable::refresh() {
    const auto now = now_();
    // The first refresh has nothing to compare with; 0 keeps the division below from running.
    const double elapsed = last_refresh_ ? std::chrono::duration<double>(now - *last_refresh_).count() : 0.0;
    std::vector<ProcessInfo> fresh;
    std::unordered_map<ProcessId, Known> still_running;

    Fd root_fd(::open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* folder = root_fd.valid() ? ::fdopendir(root_fd.get()) : nullptr;
    if (folder != nullptr) root_fd.release();  // the folder stream owns it now
    // If the folder cannot be opened, the loop is skipped and the table ends up empty.
    while (folder != nullptr) {
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        ProcessId pid = 0;
        // The parse must reach the end of the name: "12" passes, "12a" and "self" do not.
        if (name.empty() ||
            std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) {
            continue;
        }
        // A process that ends while being read is simply left out.
        const std::string folder_name(name);
        char buffer[1024];
        const size_t got = read_small(::dirfd(folder), (folder_name + "/stat").c_str(), buffer, sizeof buffer);
        const auto stat = parse_stat(std::string_view(buffer, got));
        if (!stat) continue;
        const auto read_name = [&] {
            ++name_reads_;
            return full_name(::dirfd(folder), folder_name, stat->name);
        };
        Known known;
        float cpu = 0.0f;
        const auto previous = known_.find(pid);
        // A new process under a reused pid has another start time, so it counts as newly seen and
        // does not inherit the old one's ticks or name.
        if (previous != known_.end() && previous->second.start_time == stat->start_time) {
            // The old entry may be emptied, because known_ is replaced as a whole after the loop.
            known = std::move(previous->second);
            // A program that renames itself after start shows its new name.
            if (known.comm != stat->name) {
                known.comm = std::string(stat->name);
                known.name = read_name();
            }
            // The ticks are unsigned, so a count that went back would wrap to a huge difference;
            // cpu stays 0 instead.
            if (elapsed > 0 && stat->cpu_ticks >= known.cpu_ticks) {
                // 150 ticks at 100 per second are 1.5 seconds of work, which over 2 elapsed
                // seconds gives 75 percent.
                const double seconds = static_cast<double>(stat->cpu_ticks - known.cpu_ticks) / ticks_per_second_;
                cpu = static_cast<float>(seconds / elapsed * 100.0);
            }
        } else {
            known.comm = std::string(stat->name);
            known.name = read_name();
            known.start_time = stat->start_time;
        }
        known.cpu_ticks = stat->cpu_ticks;
        std::optional<ProcessId> parent;
        if (stat->parent != 0) parent = stat->parent;
        // The name is copied here, before the next line moves known away.
        fresh.push_back(ProcessInfo{pid, known.name, parent, cpu});
        still_running.emplace(pid, std::move(known));
    }
    // closedir also closes the descriptor that root_fd gave up.
    if (folder != nullptr) ::closedir(folder);

    std::ranges::sort(fresh, {}, &ProcessInfo::pid);
    processes_ = std::move(fresh);
    known_ = std::move(still_running);
    index_.clear();
    // The index holds positions in processes_, so it is built after the sort.
    for (size_t i = 0; i < processes_.size(); ++i) index_.emplace(processes_[i].pid, i);
    last_refresh_ = now;
}

// The pointer leads into processes_ and holds only until the next refresh, which replaces that
// vector.
const ProcessInfo* LinuxProcessTable::find(ProcessId pid) const {
    const auto found = index_.find(pid);
    return found == index_.end() ? nullptr : &processes_[found->second];
}

}  // namespace kestro::platform
