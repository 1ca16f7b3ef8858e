#pragma once

// Key-value store files: a JSON object on disk, held in memory as key -> JSON
// value. Every path has at most one open store per process (store_registry.h),
// shared by the native side and the pages' store plugin.
//
// Writing: every change arms a delayed save (100 ms by default, restarted by
// each further change); an explicit save() cancels it and writes at once,
// unless a write since the last change has already put the content on disk.
// Files are replaced through a temporary file in the same folder (written,
// flushed, renamed), so a crash leaves either the old or the new file. A file
// found unreadable or corrupt when loaded is renamed aside to
// "<name>.corrupt-<time>" before the store first writes its own. A failed
// save is said once on standard error per cause; temporary files a stopped
// writer left beside the file are removed when the store opens.
//
// All members are thread-safe. Change listeners run on the thread that made
// the change, after the store's lock is released, so they may call back in.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "platform/result.h"

namespace kestro::platform {

class SaveScheduler;

struct StoreOptions {
    // Entries a new store starts with (file entries win) and that reset() restores.
    nlohmann::json::object_t defaults;
    // Delay of the automatic save after a change; nullopt turns it off.
    std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100);
    // Puts a written file in place; empty means rename(2). Tests make saves fail here.
    RenameFn rename;
};

class Store final : public std::enable_shared_from_this<Store> {
public:
    // A change of one key: the new value, or nullopt when the key was removed.
    using ChangeListener = std::function<void(const std::string& key, const std::optional<nlohmann::json>& value)>;

    // Stores come from open_store(); without a scheduler nothing is saved automatically.
    Store(std::filesystem::path path, StoreOptions options, SaveScheduler* scheduler = nullptr);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // A copy of the value under key, or nullopt.
    [[nodiscard]] std::optional<nlohmann::json> get(std::string_view key) const;
    [[nodiscard]] bool has(std::string_view key) const;
    // Replaces whatever the key held; always arms the delayed save.
    void set(std::string key, nlohmann::json value);
    // True when an entry was removed (and only then the delayed save is armed).
    bool remove(std::string_view key);
    [[nodiscard]] std::vector<std::string> keys() const;
    [[nodiscard]] std::vector<nlohmann::json> values() const;
    [[nodiscard]] std::vector<std::pair<std::string, nlohmann::json>> entries() const;
    [[nodiscard]] size_t length() const;
    // Removes every entry.
    void clear();
    // Back to the defaults given at opening.
    void reset();
    // Drops the memory and reads the file again (defaults, then the file's entries).
    void reload();
    // Writes the whole content now and cancels a pending delayed save. A save
    // whose changes another writer has already put on disk (saves waiting on
    // each other from several threads) returns at once. On failure the memory
    // is kept as it is and the previous file stays intact.
    Result<void> save();
    // A delayed save is armed and has not run yet.
    [[nodiscard]] bool save_pending() const;

    // The whole content as it would be written to the file.
    [[nodiscard]] nlohmann::json to_json() const;

    uint64_t add_change_listener(ChangeListener listener);
    void remove_change_listener(uint64_t id);

    // Used by the registry: reads the file at creation.
    void load_from_disk();

private:
    using Contents = nlohmann::json::object_t;

    void replace_contents(Contents next, bool arm);
    void changed(const std::vector<std::pair<std::string, std::optional<nlohmann::json>>>& changes, bool arm);
    Result<void> write_file(const std::string& text);
    void report_save(const Result<void>& saved);
    Result<void> set_aside_corrupt_file();
    Contents read_file();

    const std::filesystem::path path_;
    const StoreOptions options_;
    SaveScheduler* const scheduler_;

    // Serialises writers of the file so an older snapshot never lands after a newer one.
    std::mutex io_mutex_;
    // The content as this store last wrote it, by change count (under io_mutex_).
    std::optional<uint64_t> written_changes_;
    // The last failure said on standard error (under io_mutex_), so each cause is said once; empty
    // while saves succeed.
    std::string reported_failure_;
    mutable std::mutex mutex_;
    Contents contents_;
    // Counts every change of contents_.
    uint64_t changes_ = 0;
    // The file on disk could not be used; it is renamed aside before the next write.
    bool corrupt_on_disk_ = false;

    std::mutex listeners_mutex_;
    uint64_t next_listener_id_ = 1;
    std::vector<std::pair<uint64_t, ChangeListener>> listeners_;
};

// Told of what a save came to whenever someone should hear of it: every failed
// save (with its text), and the first success after a failure. Process-wide, as
// the stores are; runs on the saving thread and must not wait for another.
using SaveObserver = std::function<void(const std::filesystem::path& path, const Result<void>& saved)>;
// Replaces the observer (nullptr removes it) once no save is telling the old one.
void set_store_save_observer(SaveObserver observer);

}  // namespace kestro::platform
