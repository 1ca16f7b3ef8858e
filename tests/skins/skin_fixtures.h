#pragma once

// Fixtures of the skin tests: a sandbox with app-data, temp and input folders,
// skin folders on disk, ZIP archives made with libzip, and a raw ZIP writer
// for archives libzip would refuse to make.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kestro::testing::skins {

namespace fs = std::filesystem;

// A PNG's signature and header alone: the skin checks read no further.
inline std::string png_header(uint32_t w, uint32_t h) {
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) +
           std::string("\x08\x06\0\0\0", 5);
}

// The avatar and the one sheet of kManifest.
inline const std::string kAvatar = png_header(96, 96);
inline const std::string kSheet = png_header(128, 128);

inline const char* const kManifest =
    R"({"name":"Cat","author":"me","format":"sprite","size":64,"animations":{"idle":{"file":"idle.png"}}})";

// A valid skin: manifest, avatar and the one animation file.
inline void write_skin(const fs::path& dir, const std::string& manifest = kManifest) {
    fs::create_directories(dir);
    std::ofstream(dir / "skin.json", std::ios::binary) << manifest;
    std::ofstream(dir / "pet.png", std::ios::binary) << kAvatar;
    std::ofstream(dir / "idle.png", std::ios::binary) << kSheet;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every path below root (links not followed), relative to root.
inline std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(it->path().lexically_relative(root).string());
    return out;
}

// Runs work under a file-size limit, so writes fail for real even as root.
template <class Work>
auto with_file_size_limit(rlim_t bytes, Work&& work) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) throw std::runtime_error("setrlimit failed");
    auto result = work();
    ::setrlimit(RLIMIT_FSIZE, &old);
    return result;
}

// app data, temp and inputs in one throw-away folder.
struct Sandbox {
    TempDir dir;
    FakeApp app;
    fs::path data = dir.path() / "data";
    fs::path temp = dir.path() / "tmp";
    fs::path in = dir.path() / "in";
    fs::path skins = data / "skins";

    Sandbox() {
        fs::create_directories(data);
        fs::create_directories(temp);
        fs::create_directories(in);
        app.app_data = data;
        app.temp = temp;
    }

    // Everything outside the skins folder, to show an import wrote nothing else.
    [[nodiscard]] std::set<std::string> outside_skins() const {
        std::set<std::string> out;
        for (const auto& p : tree(dir.path()))
            if (p != "data/skins" && !p.starts_with("data/skins/")) out.insert(p);
        return out;
    }
};

// ---- archives made with libzip ----

class ZipBuilder final {
public:
    explicit ZipBuilder(const fs::path& path) {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (zip_ == nullptr) throw std::runtime_error("zip_open failed");
    }
    ~ZipBuilder() {
        if (zip_ != nullptr) zip_discard(zip_);
    }
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    zip_int64_t file(const std::string& name, std::string content) {
        auto& kept = data_.emplace_back(std::move(content));
        zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed: " + name);
        zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
        return index;
    }
    void zeros(const std::string& name, size_t size) { file(name, std::string(size, '\0')); }
    void dir(const std::string& name) {
        if (zip_dir_add(zip_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_dir_add failed");
    }
    // A Unix symbolic-link entry: its data is the link's target.
    void symlink(const std::string& name, const std::string& target) {
        const auto index = file(name, target);
        zip_file_set_external_attributes(zip_, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The files of a valid skin under prefix ("" for the archive's top).
    void skin(const std::string& prefix) {
        file(prefix + "skin.json", kManifest);
        file(prefix + "pet.png", kAvatar);
        file(prefix + "idle.png", kSheet);
    }
    void close() {
        if (zip_close(zip_) != 0) throw std::runtime_error("zip_close failed");
        zip_ = nullptr;
    }

private:
    zip_t* zip_ = nullptr;
    std::deque<std::string> data_;
};

// An archive holding folder's files under "<name of folder>/".
inline fs::path zip_folder(const fs::path& folder, const fs::path& zip) {
    ZipBuilder builder{zip};
    const std::string prefix = folder.filename().string() + "/";
    for (const auto& entry : fs::directory_iterator(folder))
        builder.file(prefix + entry.path().filename().string(), read_file(entry.path()));
    builder.close();
    return zip;
}

// ---- raw archives, for what libzip will not write ----

struct RawEntry {
    std::string name;
    std::string data;
    std::optional<uint32_t> declared;  // uncompressed size claimed; default the real one
    uint16_t flags = 0;                // bit 0: encrypted
    uint32_t external = 0;
};

inline uint32_t crc32(std::string_view data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Stored (uncompressed) entries with whatever names and sizes the test wants.
inline std::string raw_zip(const std::vector<RawEntry>& entries) {
    std::string out;
    std::string central;
    for (const auto& e : entries) {
        const auto offset = static_cast<uint32_t>(out.size());
        const auto size = static_cast<uint32_t>(e.data.size());
        const uint32_t crc = crc32(e.data);
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, 0);     // stored
        put16(out, 0);     // time
        put16(out, 0x21);  // 1980-01-01
        put32(out, crc);
        put32(out, size);
        put32(out, e.declared.value_or(size));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20u);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, e.declared.value_or(size));
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external);
        put32(central, offset);
        central += e.name;
    }
    const auto cd_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

inline std::vector<RawEntry> raw_skin(const std::string& prefix) {
    return {{prefix + "skin.json", kManifest, {}, 0, 0},
            {prefix + "pet.png", kAvatar, {}, 0, 0},
            {prefix + "idle.png", kSheet, {}, 0, 0}};
}

inline fs::path write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Rewrites the uncompressed size that every header of the archive declares.
inline void patch_declared_size(const fs::path& archive, uint32_t declared) {
    std::string bytes = read_file(archive);
    std::string size;
    put32(size, declared);
    const auto patch = [&](std::string_view sig, size_t field) {
        for (size_t at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 4))
            bytes.replace(at + field, 4, size);
    };
    patch(std::string_view("PK\3\4", 4), 22);
    patch(std::string_view("PK\1\2", 4), 24);
    write_bytes(archive, bytes);
}

}  // namespace kestro::testing::skins
