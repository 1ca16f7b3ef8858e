// Unpacking a skin archive. The archive is outside input: every name is
// read once into components that drive both the check and the write, a link
// or other special entry fails the whole archive, every entry is created from
// the destination's descriptor without following a link, only as a plain
// folder or regular file, and the decompressed bytes
// themselves are counted against the limits, so an entry that lies about its
// size cannot fill the disk.

#include "skins/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "skins/files.h"
#include "skins/message.h"

namespace kestro::skins {

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Where an entry goes: the folded components below the destination.
struct EntryPath {
    std::vector<std::string> parts;
    bool is_dir = false;
};

// The one reading of an entry name that both the safety check and the write
// use: "\" is a separator (archives made on Windows use it), "." and empty
// components vanish, ".." removes the previous one. Nothing for names that
// must never reach the file system: NUL bytes, absolute or drive-prefixed
// names, and names that climb above the destination.
std::optional<EntryPath> entry_path(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with('/')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    EntryPath out;
    out.is_dir = name.ends_with('/');
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(pos, end - pos);
        if (part == "..") {
            if (out.parts.empty()) return std::nullopt;
            out.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            out.parts.push_back(std::move(part));
        }
        pos = end + 1;
    }
    return out;
}

// Opens (creating when missing) the folder `name` inside `parent`, never
// through a link, so a walk from the destination cannot be turned aside.
Result<platform::Fd> enter_dir(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        return fail("创建目录失败: " + files::error_text(errno));
    platform::Fd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return fail("创建目录失败: " + files::error_text(errno));
    return dir;
}

// The folder that holds parts[0, count), walked from dest one component at a time.
Result<platform::Fd> walk_dirs(int dest, const std::vector<std::string>& parts, size_t count) {
    platform::Fd current(::fcntl(dest, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) return fail("创建目录失败: " + files::error_text(errno));
    for (size_t i = 0; i < count; ++i) {
        auto next = enter_dir(current.get(), parts[i]);
        if (!next) return fail(next.error());
        current = std::move(*next);
    }
    return current;
}

// A link, device or pipe entry would arrive as a small text file in its place,
// and the import would succeed with a skin that is not what it claims: refused, by name.
Result<void> check_entry_kind(zip_t* zip, zip_uint64_t index, std::string_view name) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return {};
    const auto type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    if (type == 0 || type == S_IFREG || type == S_IFDIR) return {};
    if (type == S_IFLNK) return fail(fill("ZIP 内的 {} 是链接，不能导入", name));
    return fail(fill("ZIP 内的 {} 不是普通文件或文件夹，不能导入", name));
}

std::string entry_too_large() {
    return fill("ZIP 内单文件过大（超过 {} MB）", kMaxZipEntryMb);
}

// Streams one entry into a new or truncated regular file `name` inside `dir`.
// The real bytes count against the limits, whatever the archive declared:
// `total` is the running count of bytes written by this extraction.
Result<void> write_entry(zip_file_t* entry, int dir, const std::string& name, uint64_t& total) {
    platform::Fd out(
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!out.valid()) return fail("创建文件失败: " + files::error_text(errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("创建文件失败: " + files::error_text(EINVAL));
    std::array<char, 8192> buffer{};
    uint64_t written = 0;
    for (;;) {
        // One byte past a limit is enough to prove it is passed.
        const uint64_t room = std::min(kMaxZipEntryBytes - written, kMaxZipTotalBytes - total) + 1;
        const zip_int64_t n = zip_fread(entry, buffer.data(), std::min<uint64_t>(buffer.size(), room));
        if (n < 0) return fail(std::string("写入文件失败: ") + zip_file_strerror(entry));
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        total += static_cast<uint64_t>(n);
        if (written > kMaxZipEntryBytes) return fail(entry_too_large());
        if (total > kMaxZipTotalBytes) return fail(fill("ZIP 解压总大小超过上限 {} MB", kMaxZipTotalMb));
        if (auto w = files::write_all(out.get(), buffer.data(), static_cast<size_t>(n)); !w)
            return fail("写入文件失败: " + w.error());
    }
    if (const int err = out.close(); err != 0) return fail("写入文件失败: " + files::error_text(err));
    return {};
}

}  // namespace

Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest) {
    // O_NONBLOCK: a path swapped for a pipe after the caller's check must not hang us.
    platform::Fd fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return fail("无法打开 ZIP: " + files::error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail("无法打开 ZIP: " + files::error_text(errno));
    if (!S_ISREG(st.st_mode)) return fail("无法打开 ZIP: " + files::error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));

    int code = 0;
    ZipPtr zip(zip_fdopen(fd.get(), ZIP_RDONLY, &code));
    if (!zip) return fail("无效的 ZIP: " + zip_error_text(code));
    fd.release();  // the archive owns it now

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return fail(std::string("无效的 ZIP: ") + zip_strerror(zip.get()));
    if (static_cast<uint64_t>(count) > kMaxZipEntries)
        return fail(fill("ZIP 包含过多条目（{}），上限为 {}", count, kMaxZipEntries));

    platform::Fd dest_fd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dest_fd.valid()) return fail("创建目录失败: " + files::error_text(errno));

    uint64_t declared_total = 0;
    uint64_t written_total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        ZipFilePtr entry(zip_fopen_index(zip.get(), index, 0));
        if (!entry) return fail(std::string("读取 ZIP 条目失败: ") + zip_strerror(zip.get()));
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(zip.get(), index, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME))
            return fail(std::string("读取 ZIP 条目失败: ") + zip_strerror(zip.get()));
        const uint64_t size = (info.valid & ZIP_STAT_SIZE) ? info.size : 0;
        // The message names the limit: a declared size is the archive's claim, not a fact.
        if (size > kMaxZipEntryBytes) return fail(entry_too_large());
        declared_total += size;
        if (declared_total > kMaxZipTotalBytes) return fail(fill("ZIP 解压总大小超过上限 {} MB", kMaxZipTotalMb));

        if (auto kind = check_entry_kind(zip.get(), index, info.name); !kind) return kind;
        const auto path = entry_path(info.name);
        if (!path) continue;
        if (path->is_dir) {
            if (auto made = walk_dirs(dest_fd.get(), path->parts, path->parts.size()); !made) return fail(made.error());
            continue;
        }
        // A file name that folds to nothing names the destination itself.
        if (path->parts.empty()) return fail("创建文件失败: " + files::error_text(EISDIR));
        auto parent = walk_dirs(dest_fd.get(), path->parts, path->parts.size() - 1);
        if (!parent) return fail(parent.error());
        if (auto written = write_entry(entry.get(), parent->get(), path->parts.back(), written_total); !written)
            return written;
    }
    return {};
}

}  // namespace kestro::skins
