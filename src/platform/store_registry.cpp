/*
 * Keeps one shared Store per path in a process-wide map and opens, finds and saves stores through
 * it. A relative path first goes through resolve, which answers a normalized full path or an
 * error; that full path is the map key, so "a/./b" and "a/b" reach the same store. One mutex
 * guards the map, while saving works on a copy of its entries outside the lock.
 */
#include "platform/store_registry.h"

#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/concat.h"
#include "platform/save_scheduler.h"

namespace kestro::platform {
namespace {

class Registry final {
public:
    ~Registry() {
        scheduler.stop();
        save_all();
    }

    Result<std::shared_ptr<Store>> open(std::filesystem::path path, StoreOptions options) {
        // Held from lookup to registration so one path never gets two stores.
        std::lock_guard lock(mutex_);
        // A known path returns before anything is read from disk.
        if (auto it = stores_.find(path); it != stores_.end()) return it->second;
        auto store = std::make_shared<Store>(path, std::move(options), &scheduler);
        // Loading comes before registration, so a load that throws leaves no half-opened store in
        // the map.
        store->load_from_disk();
        stores_.emplace(std::move(path), store);
        return store;
    }

    std::shared_ptr<Store> find(const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        auto it = stores_.find(path);
        return it == stores_.end() ? nullptr : it->second;
    }

    size_t save_all() {
        // The pointers are copied under the lock and saved after it is released, so slow writes do
        // not block open or find. The copies also keep each store alive if the map is cleared
        // meanwhile.
        std::vector<std::shared_ptr<Store>> stores;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [_, store] : stores_) stores.push_back(store);
        }
        size_t failed = 0;
        for (const auto& store : stores) {
            try {
                // A false result and a std::exception each count as one failure, and neither keeps
                // the remaining stores from being saved.
                if (!store->save()) ++failed;
            } catch (const std::exception& e) {
                ++failed;
                std::cerr << "store: saving at exit failed: " << e.what() << '\n';
            }
        }
        return failed;
    }

    void forget_all() {
        scheduler.cancel_all();
        std::lock_guard lock(mutex_);
        stores_.clear();
    }

    // Stores are given this object's address. It is declared before the map, so it is destroyed
    // after the map has released its stores.
    SaveScheduler scheduler;

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

Registry& registry() {
    // Built on first use, which C++ makes thread-safe; its destructor runs at normal process exit.
    static Registry instance;
    return instance;
}

Result<std::filesystem::path> resolve(const std::filesystem::path& app_data_dir, std::string_view relative_path) {
    const std::filesystem::path rel(relative_path);
    // On Windows "C:x" has a root name without being absolute, so both tests are needed.
    if (relative_path.empty() || rel.is_absolute() || rel.has_root_name())
        return fail(cat("store path must be relative to the app data folder: ", relative_path));
    // Tested part by part before normalizing, so "a/../b" is refused as well, while a name such as
    // "..b" passes.
    for (const auto& part : rel)
        if (part == "..") return fail(cat("store path must stay inside the app data folder: ", relative_path));
    const auto full = (app_data_dir / rel).lexically_normal();
    // "skins/" keeps its trailing separator when normalized and so has no file name; "." ends the
    // same way.
    if (!full.has_filename()) return fail(cat("store path names no file: ", relative_path));
    return full;
}

}  // namespace

Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& app_data_dir, std::string_view relative_path,
                                          StoreOptions options) {
    auto path = resolve(app_data_dir, relative_path);
    if (!path) return fail(path.error());
    return registry().open(std::move(*path), std::move(options));
}

Result<std::shared_ptr<Store>> open_store(const AppHandle& app, std::string_view relative_path, StoreOptions options) {
    auto dir = app.app_data_dir();
    if (!dir) return fail(dir.error());
    return open_store(*dir, relative_path, std::move(options));
}

// The set of refused characters is given with its length, 3, because it ends in a NUL that would
// otherwise cut the literal short.
Result<void> check_page_store_name(std::string_view name) {
    // A leading dot would reach hidden files, our temporary store files among them.
    const bool plain = !name.empty() && !name.starts_with('.') &&
                       name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (!plain) return fail(cat("store path must be a plain file name in the app data folder: ", name));
    return {};
}

// A path that resolve refuses answers null too, so callers cannot tell it from a store that is not
// open.
std::shared_ptr<Store> find_store(const std::filesystem::path& app_data_dir, std::string_view relative_path) {
    auto path = resolve(app_data_dir, relative_path);
    return path ? registry().find(*path) : nullptr;
}

size_t save_all_stores() {
    return registry().save_all();
}

void forget_all_stores_for_testing() {
    registry().forget_all();
}

}  // namespace kestro::platform
