// Unpacking a skin archive. The archive is outside input: every name is
// checked before use, every entry is written as a plain folder or regular
// file, and the decompressed bytes themselves are counted against the limits,
// so an entry that lies about its size cannot fill the disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "skins/library.h"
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

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Names that must never reach the file system: NUL bytes, absolute or
// drive-prefixed names, and names that climb above the destination ("\"
// counts as a separator, since archives made on Windows use it).
bool is_unsafe_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return true;
    if (!name.empty() && is_separator(name.front())) return true;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return true;
    long depth = 0;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = pos;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view part = name.substr(pos, end - pos);
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        pos = end + 1;
    }
    return false;
}

Result<void> make_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("创建目录失败: " + ec.message());
    return {};
}

std::string entry_too_large(uint64_t size) {
    return fill("ZIP 内单文件过大（{} 字节），上限为 {} MB", size, MAX_ZIP_ENTRY_MB);
}

// Streams one entry into out_path. At most one byte past the declared size
// is read: that byte already proves the entry lies.
Result<void> write_entry(zip_file_t* entry, uint64_t declared, const std::filesystem::path& out_path) {
    files::Fd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return fail("创建文件失败: " + files::error_text(errno));
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("创建文件失败: " + files::error_text(EINVAL));
    std::array<char, 8192> buffer{};
    uint64_t written = 0;
    for (;;) {
        const uint64_t want = std::min<uint64_t>(buffer.size(), declared + 1 - written);
        const zip_int64_t n = zip_fread(entry, buffer.data(), want);
        if (n < 0) return fail(std::string("写入文件失败: ") + zip_file_strerror(entry));
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        if (written > declared) return fail(entry_too_large(written));
        if (auto w = files::write_all(out.get(), buffer.data(), static_cast<size_t>(n)); !w)
            return fail("写入文件失败: " + w.error());
    }
    if (::close(out.release()) != 0) return fail("写入文件失败: " + files::error_text(errno));
    return {};
}

}  // namespace

Result<void> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest) {
    // O_NONBLOCK: a path swapped for a pipe after the caller's check must not hang us.
    files::Fd fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
    if (static_cast<uint64_t>(count) > MAX_ZIP_ENTRIES)
        return fail(fill("ZIP 包含过多条目（{}），上限为 {}", count, MAX_ZIP_ENTRIES));

    // Each entry's real bytes are held to its declared size below, so the
    // declared total also bounds what is written.
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        ZipFilePtr entry(zip_fopen_index(zip.get(), index, 0));
        if (!entry) return fail(std::string("读取 ZIP 条目失败: ") + zip_strerror(zip.get()));
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(zip.get(), index, 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME))
            return fail(std::string("读取 ZIP 条目失败: ") + zip_strerror(zip.get()));
        const uint64_t size = (info.valid & ZIP_STAT_SIZE) ? info.size : 0;
        if (size > MAX_ZIP_ENTRY_BYTES) return fail(entry_too_large(size));
        total += size;
        if (total > MAX_ZIP_TOTAL_BYTES) return fail(fill("ZIP 解压总大小超过上限 {} MB", MAX_ZIP_TOTAL_MB));

        const std::string_view name = info.name;
        if (is_unsafe_name(name)) continue;
        const std::filesystem::path out_path = (dest / std::filesystem::path(name)).lexically_normal();
        if (!name.empty() && is_separator(name.back())) {
            if (auto made = make_dirs(out_path); !made) return made;
            continue;
        }
        if (auto made = make_dirs(out_path.parent_path()); !made) return made;
        if (auto written = write_entry(entry.get(), size, out_path); !written) return written;
    }
    return {};
}

}  // namespace kestro::skins
