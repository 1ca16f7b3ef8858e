#pragma once

// The open stores of this process, one per path, kept until the process ends;
// they share one save scheduler. When the registry goes away at exit it stops
// the scheduler and writes every store once more.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/result.h"
#include "platform/store.h"

namespace kestro::platform {

class AppHandle;

// The store of app_data_dir/relative_path, opened (file read, registered) on
// first use; later calls answer the same store and ignore options. The path
// must be relative and stay inside the app-data folder.
[[nodiscard]] Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& app_data_dir,
                                                        std::string_view relative_path, StoreOptions options = {});
// Same, with the app-data folder of the running application; its error text
// (e.g. "unknown path") is answered unchanged.
[[nodiscard]] Result<std::shared_ptr<Store>> open_store(const AppHandle& app, std::string_view relative_path,
                                                        StoreOptions options = {});
// Whether a page may name this store: one plain file name directly in the
// app-data folder (no folder part such as "skins/", no hidden name).
[[nodiscard]] Result<void> check_page_store_name(std::string_view name);

// The already open store of that path, or null.
[[nodiscard]] std::shared_ptr<Store> find_store(const std::filesystem::path& app_data_dir,
                                                std::string_view relative_path);

// Writes every open store once; the shell calls it when the application
// exits (the registry does it again when it is destroyed). Failures are
// written to standard error; the answer is how many stores failed.
size_t save_all_stores();

// Tests only: forgets every open store without saving, so temporary folders
// can go away without being recreated by the exit save.
void forget_all_stores_for_testing();

}  // namespace kestro::platform
