#include "monitor/adapters/git_status_adapter.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cstdio>

#include "monitor/adapters/git_tree_watch.h"
#include "platform/text.h"

namespace kestro::monitor::adapters {
namespace {

// Names are matched at the end of a changed path, texts anywhere in it.
// This project's toolchain: CMake describes the native build and npm locks the
// pages' packages (the native side has no lock file of its own).
constexpr std::array<std::string_view, 6> kConfigNames = {"package.json",   "CMakeLists.txt", "tsconfig.json",
                                                          "vite.config.ts", "pnpm-lock.yaml", "package-lock.json"};
// The stem of our own application manifest, web/manifest.json.
constexpr std::array<std::string_view, 3> kConfigTexts = {"manifest", ".env", "config"};
// The Vue root component and page entry, the program's entry and its start-up
// and command table, the native build file and the pages' package file.
constexpr std::array<std::string_view, 6> kKeyFileNames = {"App.vue", "main.ts",        "main.cpp",
                                                           "app.cpp", "CMakeLists.txt", "package.json"};
constexpr size_t kMaxKeyFiles = 3;

bool ends_with_any(std::string_view path, const auto& names) {
    for (std::string_view name : names) {
        if (path.ends_with(name)) return true;
    }
    return false;
}

bool contains_any(std::string_view path, const auto& texts) {
    for (std::string_view text : texts) {
        if (path.find(text) != std::string_view::npos) return true;
    }
    return false;
}

void classify_line(std::string_view line, GitChangeSummary& summary) {
    const char x = line[0];
    const char y = line[1];
    const std::string_view path = text::trim(line.substr(3));
    if (x != ' ' && x != '?') ++summary.staged;
    if (y != ' ') ++summary.unstaged;
    if (x == 'D' || y == 'D') ++summary.deleted;
    if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) summary.conflict = true;
    if (ends_with_any(path, kConfigNames) || contains_any(path, kConfigTexts)) ++summary.config;
    if (ends_with_any(path, kKeyFileNames) && summary.key_files.size() < kMaxKeyFiles) {
        summary.key_files.emplace_back(path);
    }
}

ActivityLevel level_of(const GitStatusCounts& counts) {
    const auto& s = counts.summary;
    if (counts.total == 0) return ActivityLevel::Inactive;
    if (counts.total > 7 || s.conflict || s.deleted > 0) return ActivityLevel::ActiveHigh;
    if (s.config > 0 || s.staged > 2 || s.unstaged > 2) return ActivityLevel::ActiveMedium;
    return ActivityLevel::ActiveLow;
}

std::optional<std::string> warning_of(const GitStatusCounts& counts) {
    const auto& s = counts.summary;
    if (s.conflict) return "检测到 Git 冲突风险，请优先处理冲突文件";
    if (s.deleted > 0) return "检测到 " + std::to_string(s.deleted) + " 个删除改动，请确认影响范围";
    if (s.config > 0) return "检测到 " + std::to_string(s.config) + " 个配置文件改动，提交前建议复查";
    if (counts.total > 7) return "当前有 " + std::to_string(counts.total) + " 个文件改动，建议先收束再继续";
    return std::nullopt;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

bool metadata_readable(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

GitStatusCounts classify_git_status(std::string_view porcelain) {
    GitStatusCounts counts;
    for (std::string_view line : text::split(porcelain, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (text::trim(line).empty()) continue;
        ++counts.total;
        if (line.size() >= 4) classify_line(line, counts.summary);
    }
    return counts;
}

ProbeResult git_status_result(const GitStatusCounts& counts, uint64_t now_ms) {
    const auto& s = counts.summary;
    ProbeResult result;
    result.provider_id = kGitStatusId;
    result.provider_name = kGitStatusName;
    result.activity = level_of(counts);
    result.last_active_ts = now_ms;
    result.files_changed = counts.total;
    const bool settled = s.staged > 0 && s.unstaged == 0 && s.deleted == 0 && s.config == 0 && !s.conflict;
    if (settled) result.task_status = TaskStatus::Completed;
    result.error_message = warning_of(counts);
    if (result.error_message) {
        result.task_description = result.error_message;
    } else if (counts.total == 0) {
        result.task_description = std::nullopt;
    } else if (settled) {
        result.task_description = "有 " + std::to_string(s.staged) + " 个暂存改动已收束，适合检查后提交";
    } else {
        std::string description = "工作区 " + std::to_string(counts.total) + " 个改动：暂存 " +
                                  std::to_string(s.staged) + " / 未暂存 " + std::to_string(s.unstaged) + " / 删除 " +
                                  std::to_string(s.deleted);
        if (s.config > 0) description += " / 配置 " + std::to_string(s.config);
        if (!s.key_files.empty()) description += " / 关键文件 " + join(s.key_files, ", ");
        result.task_description = std::move(description);
    }
    return result;
}

platform::SpawnRequest git_status_request(const std::filesystem::path& repository) {
    return git_request(repository, {"status", "--porcelain"});
}

std::unique_ptr<GitStatusAdapter> GitStatusAdapter::create(std::string path, const platform::Clock& clock,
                                                           GitStatusOptions options) {
    std::filesystem::path folder(std::move(path));
    // A relative path would find whatever repository the program was started in.
    if (!folder.is_absolute()) return nullptr;
    if (names_regular_file(folder)) {
        if (!folder.has_parent_path()) return nullptr;
        folder = folder.parent_path();
    }
    while (true) {
        // "a/b/" names the folder b: its parent is a, not "a/b".
        while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
        if (metadata_readable(folder / ".git")) {
            return std::unique_ptr<GitStatusAdapter>(new GitStatusAdapter(folder, clock, std::move(options)));
        }
        if (!folder.has_relative_path()) return nullptr;  // the root (or nothing) is left
        const auto parent = folder.parent_path();
        if (parent.empty() || parent == folder) return nullptr;
        folder = parent;
    }
}

std::chrono::microseconds GitStatusAdapter::recheck_interval() const {
    return std::max<std::chrono::microseconds>(kGitStatusRecheck, last_run_cpu_ * 200);
}

bool GitStatusAdapter::status_due(Instant now) {
    bool due = !last_run_at_ || retry_each_round_ || now - *last_run_at_ >= recheck_interval();
    if (watch_) {
        const auto seen = watch_->take();
        due = due || seen.changed;
        // New folders may be ignored ones (a fresh build folder); sorting them out waits for a quiet moment.
        const bool grown = watch_->folders_added() > 0 && now - watched_since_ >= recheck_interval();
        if (seen.lost || seen.notable || grown) {
            watch_.reset();
            watch_failed_at_.reset();
            due = true;
        }
    }
    // Only a repository git answers for is worth watching; one it refuses or
    // that hangs is asked every round, as without a watch.
    if (!watch_ && kept_ && (!watch_failed_at_ || now - *watch_failed_at_ >= recheck_interval())) {
        // Watched before git runs, so a change made while it runs is seen next round.
        if (auto opened = watch_git_tree(repository_, options_.max_watched_folders)) {
            watch_ = std::move(*opened);
            watched_since_ = now;
            watch_failed_at_.reset();
        } else {
            watch_failed_at_ = now;
        }
        due = true;
    }
    // Without a watch nothing tells what changed, so every round asks git.
    return due || !watch_;
}

void GitStatusAdapter::report(std::string cause) {
    if (cause == reported_cause_) return;
    reported_cause_ = std::move(cause);
    const std::string line =
        "monitor: git status in " + text::to_valid_utf8(repository_.string()) + ": " + reported_cause_;
    if (options_.log) {
        options_.log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

namespace {

// Why a run gave nothing, in one line: git's own first line when it refused.
std::string failure_cause(const platform::SpawnOutput& run) {
    switch (run.end) {
        case platform::SpawnEnd::TimedOut:
            return "no answer within " + std::to_string(kGitStatusTimeLimit.count() / 1000) + " s";
        case platform::SpawnEnd::TooLarge: return "its output grew too large";
        case platform::SpawnEnd::Signalled: return "git was ended by a signal";
        case platform::SpawnEnd::Exited: break;
    }
    for (const auto piece : text::split(run.err, '\n')) {
        const auto line = text::trim(piece);
        if (!line.empty()) return text::to_valid_utf8(line);
    }
    return "git exited with status " + std::to_string(run.exit_code);
}

}  // namespace

void GitStatusAdapter::run_status(Instant now) {
    last_run_at_ = now;
    kept_.reset();
    const auto run = platform::run_process(git_status_request(repository_));
    if (!run) {
        retry_each_round_ = true;
        last_run_cpu_ = {};
        report(run.error());
        return;
    }
    last_run_cpu_ = run->cpu_time;
    // A time-out costs its whole limit in CPU; the others end at once and are cheap to repeat.
    retry_each_round_ = run->end != platform::SpawnEnd::TimedOut;
    if (!run->succeeded()) {
        report(failure_cause(*run));
        return;
    }
    if (!text::is_valid_utf8(run->out)) {
        report("its output is not UTF-8 text");
        return;
    }
    retry_each_round_ = false;
    reported_cause_.clear();
    kept_ = classify_git_status(run->out);
}

std::optional<ProbeResult> GitStatusAdapter::probe() {
    const auto now = clock_->now_steady();
    if (status_due(now)) run_status(now);
    if (!kept_) return std::nullopt;
    return git_status_result(*kept_, clock_->now_unix_ms());
}

}  // namespace kestro::monitor::adapters
