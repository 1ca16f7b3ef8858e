/*
 * Keeps a JSON object in memory under mutex_ and moves it to and from its file. Setters and
 * removers edit under that lock, raise changes_, and call changed() after releasing it to arm the
 * delayed save and run the listeners. save() holds io_mutex_ throughout but mutex_ only while it
 * takes a snapshot, so readers do not wait for the disk; where both are needed, io_mutex_ comes
 * first. read_file() records in corrupt_on_disk_ whether the next save must move the old file
 * aside.
 */
#include "platform/store.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/concat.h"
#include "platform/json_read.h"
#include "platform/regular_file.h"
#include "platform/save_scheduler.h"

namespace kestro::platform {
namespace {

using Json = nlohmann::json;

std::string os_error(int err) {
    return cat(std::strerror(err), " (os error ", err, ")");
}

// Gives a form like 20250601T123456Z, without colons. It resolves whole seconds only, so
// set_aside_corrupt_file() still has to handle equal names.
std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

int real_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::mutex g_observer_mutex;
SaveObserver g_observer;

// The observer runs with the lock held, so it must not call set_store_save_observer() or start a
// save that would report, as either would lock the same mutex again.
void tell_observer(const std::filesystem::path& path, const Result<void>& saved) {
    std::lock_guard lock(g_observer_mutex);
    if (g_observer) g_observer(path, saved);
}

// Our temporary names are ".<name>.tmp-<pid>-<n>"; one whose writer is gone was left by a stop mid-write.
bool is_stale_temporary(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    // For ".a.json.tmp-4711-3" rest is "4711-3" and dash is 4. A missing pid or a missing counter
    // means the name is not one of ours.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return false;
    pid_t pid = 0;
    // A number too large for pid_t fails here, and 0 is refused because kill() would take it as
    // this process's own group.
    if (std::from_chars(rest.data(), rest.data() + dash, pid).ec != std::errc{} || pid <= 0) return false;
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH proves it
    // gone; EPERM means it runs under another user, so its file stays.
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_stale_temporary_files(const std::filesystem::path& path) {
    const std::string prefix = cat(".", path.filename().string(), ".tmp-");
    std::error_code ec;
    // Cleaning up is best effort: a folder that is missing or cannot be read ends the loop, and
    // opening the store goes on.
    for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!is_stale_temporary(name, prefix)) continue;
        std::error_code kind_ec;
        // is_regular_file() follows links, so a link to a regular file needs the second test to be
        // left alone.
        if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
        std::error_code removed;
        std::filesystem::remove(it->path(), removed);
    }
}

}  // namespace

// Only the defaults are in place after construction; the disk is not touched until
// load_from_disk() or a later call.
Store::Store(std::filesystem::path path, StoreOptions options, SaveScheduler* scheduler)
    : path_(std::move(path)), options_(std::move(options)), scheduler_(scheduler) {
    contents_ = options_.defaults;
}

std::optional<Json> Store::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = contents_.find(key);
    if (it == contents_.end()) return std::nullopt;
    return it->second;
}

bool Store::has(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return contents_.find(key) != contents_.end();
}

void Store::set(std::string key, Json value) {
    std::optional<Json> copy;
    {
        std::lock_guard lock(mutex_);
        auto& slot = contents_[key];
        slot = std::move(value);
        // Copied under the lock, because another thread may change or erase the slot before the
        // listeners are told. Unlike in replace_contents(), setting an equal value still counts as
        // a change.
        copy = slot;
        ++changes_;
    }
    changed({{std::move(key), std::move(copy)}}, true);
}

bool Store::remove(std::string_view key) {
    std::string removed;
    {
        std::lock_guard lock(mutex_);
        auto it = contents_.find(key);
        if (it == contents_.end()) return false;
        removed = it->first;
        contents_.erase(it);
        ++changes_;
    }
    changed({{std::move(removed), std::nullopt}}, true);
    return true;
}

std::vector<std::string> Store::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(contents_.size());
    for (const auto& [key, _] : contents_) out.push_back(key);
    return out;
}

std::vector<Json> Store::values() const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    out.reserve(contents_.size());
    for (const auto& [_, value] : contents_) out.push_back(value);
    return out;
}

std::vector<std::pair<std::string, Json>> Store::entries() const {
    std::lock_guard lock(mutex_);
    return {contents_.begin(), contents_.end()};
}

size_t Store::length() const {
    std::lock_guard lock(mutex_);
    return contents_.size();
}

Json Store::to_json() const {
    std::lock_guard lock(mutex_);
    return Json(contents_);
}

void Store::clear() {
    replace_contents({}, true);
}

void Store::reset() {
    replace_contents(options_.defaults, true);
}

void Store::reload() {
    // The file is the truth after a reload; a pending write of older memory would undo that.
    if (scheduler_) scheduler_->cancel(this);
    // No save is armed, since this content has just come from the file; listeners still hear of
    // each difference from the old memory.
    replace_contents(read_file(), false);
}

// Fills the store without telling listeners, arming a save or raising changes_. As
// written_changes_ is still empty, the first explicit save() writes even if nothing was changed.
void Store::load_from_disk() {
    remove_stale_temporary_files(path_);
    auto loaded = read_file();
    std::lock_guard lock(mutex_);
    contents_ = std::move(loaded);
}

// Swaps the whole content and reports only the difference. From {a:1, b:2} to {b:3, c:4} the
// listeners hear a removed, b = 3 and c = 4. The list has to be built before the move empties
// next, and the swap raises changes_ once, however many keys differ.
void Store::replace_contents(Contents next, bool arm) {
    std::vector<std::pair<std::string, std::optional<Json>>> changes;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, _] : contents_)
            if (next.find(key) == next.end()) changes.emplace_back(key, std::nullopt);
        for (const auto& [key, value] : next) {
            auto old = contents_.find(key);
            if (old == contents_.end() || old->second != value) changes.emplace_back(key, value);
        }
        contents_ = std::move(next);
        if (!changes.empty()) ++changes_;
    }
    if (!changes.empty()) changed(changes, arm);
}

// Must be called without mutex_ held, since listeners may call back into the store. Arming needs
// the store to be owned by a shared_ptr, or shared_from_this() throws.
void Store::changed(const std::vector<std::pair<std::string, std::optional<Json>>>& changes, bool arm) {
    if (arm && scheduler_ && options_.auto_save) scheduler_->arm(shared_from_this(), *options_.auto_save);
    std::vector<ChangeListener> listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        // Listeners are copied so that they can add or remove listeners while running; one removed
        // in the meantime may still get this round of changes.
        for (const auto& [_, fn] : listeners_) listeners.push_back(fn);
    }
    for (const auto& fn : listeners)
        for (const auto& [key, value] : changes) fn(key, value);
}

uint64_t Store::add_change_listener(ChangeListener listener) {
    std::lock_guard lock(listeners_mutex_);
    const uint64_t id = next_listener_id_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Store::remove_change_listener(uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Turns false as soon as the scheduler takes the entry, which is before its write has finished.
bool Store::save_pending() const {
    return scheduler_ && scheduler_->armed(this);
}

Store::Contents Store::read_file() {
    Contents out = options_.defaults;
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    if (!std::filesystem::exists(status)) {
        std::lock_guard lock(mutex_);
        corrupt_on_disk_ = false;
        return out;
    }
    // Only a regular file is set aside; anything else in its place makes the save fail instead.
    const bool regular = std::filesystem::is_regular_file(status);
    bool usable = false;
    if (regular) {
        // No more is read than the parser takes: a larger file is set aside like any unreadable one.
        if (auto text = read_regular_file(path_, kFileJsonLimits.max_bytes)) {
            auto parsed = parse_json(*text, kFileJsonLimits);
            // Valid JSON with another top level, such as [1,2], counts as unusable too.
            if (parsed && parsed->is_object()) {
                // Merging goes by top-level key: an object in the file replaces the default object
                // under that key as a whole.
                for (auto& [key, value] : parsed->get_ref<Json::object_t&>()) out[key] = std::move(value);
                usable = true;
            }
        }
    }
    std::lock_guard lock(mutex_);
    corrupt_on_disk_ = regular && !usable;
    return out;
}

Result<void> Store::save() {
    // Noted before waiting for io_mutex_. If two saves both want change 7 and the first writes it,
    // the second finds 7 >= 7 and returns; a change made during the wait does not force it to
    // write.
    uint64_t wanted = 0;
    {
        std::lock_guard lock(mutex_);
        wanted = changes_;
    }
    std::lock_guard io(io_mutex_);
    std::string text;
    uint64_t writing = 0;
    bool corrupt = false;
    {
        std::lock_guard lock(mutex_);
        // Another save wrote these changes while this one waited for the file.
        if (written_changes_ && *written_changes_ >= wanted && !corrupt_on_disk_) return {};
        // Cancelled before the content is taken: a change after it arms a save of its own.
        if (scheduler_) scheduler_->cancel(this);
        // The enclosing object takes one level itself, which is why the message below allows
        // values one level less than max_depth. After a refusal no delayed save is left until
        // another change arms one.
        Json whole(contents_);
        // A file the next start would set aside is not written at all.
        if (!json_within_depth(whole, kFileJsonLimits.max_depth)) {
            Result<void> refused = fail(cat("could not save ", path_.string(), ": a value nests deeper than ",
                                            kFileJsonLimits.max_depth - 1, " levels"));
            report_save(refused);
            return refused;
        }
        // Invalid UTF-8 in a string becomes the replacement character; the default handler would
        // throw.
        text = whole.dump(2, ' ', false, Json::error_handler_t::replace);
        // Taken together with the text, so changes made during the write have a higher count and
        // the next save is not skipped.
        writing = changes_;
        corrupt = corrupt_on_disk_;
    }
    text.push_back('\n');
    // Moving aside comes first because the write replaces whatever is at path_. If the move fails,
    // the save stops and the unreadable file stays where it is.
    if (corrupt) {
        if (auto aside = set_aside_corrupt_file(); !aside) {
            report_save(aside);
            return aside;
        }
    }
    auto written = write_file(text);
    // Recorded only on success, so after a failure the next save tries again.
    if (written) written_changes_ = writing;
    report_save(written);
    return written;
}

// Runs under io_mutex_. Retries after every change would otherwise repeat the same line.
void Store::report_save(const Result<void>& saved) {
    // Read before the text is cleared below; it is what lets the first success after a failure
    // reach the observer.
    const bool was_failing = !reported_failure_.empty();
    if (saved) {
        reported_failure_.clear();
    } else if (saved.error() != reported_failure_) {
        reported_failure_ = saved.error();
        std::cerr << "store: " << saved.error() << '\n';
    }
    // Every failure, so one who starts listening late still hears of it at the next try.
    if (!saved || was_failing) tell_observer(path_, saved);
}

Result<void> Store::set_aside_corrupt_file() {
    const std::string base = path_.filename().string() + ".corrupt-" + utc_stamp();
    // If the name is taken within the same second, "-2", "-3" and so on are tried.
    // symlink_status() also sees a dangling link, which a check that follows links would call
    // free.
    std::filesystem::path target = path_.parent_path() / base;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(target)); ++n)
        target = path_.parent_path() / cat(base, "-", n);
    // ENOENT counts as done: the file has gone, so nothing is left to keep.
    if (int err = real_rename(path_, target); err != 0 && err != ENOENT)
        return fail(cat("could not set aside unreadable store file ", path_.string(), ": ", os_error(err)));
    std::lock_guard lock(mutex_);
    // Cleared as soon as the file is moved, so a retry after a failed write does not try to move
    // it again.
    corrupt_on_disk_ = false;
    return {};
}

Result<void> Store::write_file(const std::string& text) {
    const auto dir = path_.parent_path();
    std::error_code ec;
    // An existing folder is not an error here, so this also restores one deleted while the store
    // was open.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(cat("could not create folder ", dir.string(), ": ", os_error(ec.value())));

    auto written = write_file_atomically(path_, text, {.rename = options_.rename});
    if (!written) {
        const auto& [step, err] = written.error();
        return fail(cat("could not save ", path_.string(), ": ", step, ": ", os_error(err)));
    }
    return {};
}

// Waits on the lock that tell_observer() holds during a call, so after the return the old observer
// is no longer running and what it refers to may go away.
void set_store_save_observer(SaveObserver observer) {
    std::lock_guard lock(g_observer_mutex);
    g_observer = std::move(observer);
}

}  // namespace kestro::platform
