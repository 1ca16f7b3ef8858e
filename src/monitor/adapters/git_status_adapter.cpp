#include "monitor/adapters/git_status_adapter.h"

#include <array>
#include <sys/stat.h>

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
    size_t start = 0;
    while (start < porcelain.size()) {
        size_t end = porcelain.find('\n', start);
        if (end == std::string_view::npos) end = porcelain.size();
        std::string_view line = porcelain.substr(start, end - start);
        start = end + 1;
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
    result.provider_id = GIT_STATUS_ID;
    result.provider_name = GIT_STATUS_NAME;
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
    platform::SpawnRequest request;
    request.argv = {"git", "-C", repository.string(), "status", "--porcelain"};
    request.env_changes = {
        // Status must not take the index lock the user's own git may need.
        {"GIT_OPTIONAL_LOCKS", "0"},
        // A repository's fsmonitor hook is a command it chooses; never run it.
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
        {"GIT_CONFIG_VALUE_0", "false"},
        {"GIT_TERMINAL_PROMPT", "0"},
        // Inherited overrides would point git at another repository than ours.
        {"GIT_DIR", std::nullopt},
        {"GIT_WORK_TREE", std::nullopt},
        {"GIT_INDEX_FILE", std::nullopt},
    };
    request.time_limit = GIT_STATUS_TIME_LIMIT;
    return request;
}

std::unique_ptr<GitStatusAdapter> GitStatusAdapter::create(std::string path, const platform::Clock& clock) {
    if (path.empty()) return nullptr;
    std::filesystem::path folder(std::move(path));
    if (names_regular_file(folder)) {
        if (!folder.has_parent_path()) return nullptr;
        folder = folder.parent_path();
    }
    while (true) {
        // "a/b/" names the folder b: its parent is a, not "a/b".
        while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
        if (metadata_readable(folder / ".git")) {
            return std::unique_ptr<GitStatusAdapter>(new GitStatusAdapter(folder, clock));
        }
        if (!folder.has_relative_path()) return nullptr;  // the root (or nothing) is left
        const auto parent = folder.parent_path();
        if (parent.empty() || parent == folder) return nullptr;
        folder = parent;
    }
}

std::optional<ProbeResult> GitStatusAdapter::probe() {
    const auto run = platform::run_process(git_status_request(repository_));
    if (!run || !run->succeeded() || !text::is_valid_utf8(run->out)) return std::nullopt;
    return git_status_result(classify_git_status(run->out), clock_->now_unix_ms());
}

}  // namespace kestro::monitor::adapters
