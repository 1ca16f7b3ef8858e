#pragma once

// Reading command arguments from the pages' JSON object with exact widths:
// unsigned integers take only non-negative whole numbers that fit, texts only
// strings, bools only true/false. Errors carry the decoder's message; the
// dispatcher wraps it with the key and the command.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace kestro::shell {

template <class T>
struct Decode;  // Decode<T>::from(const json&) -> Result<T>

template <>
struct Decode<uint8_t> {
    static Result<uint8_t> from(const nlohmann::json& v);
};
template <>
struct Decode<uint32_t> {
    static Result<uint32_t> from(const nlohmann::json& v);
};
template <>
struct Decode<uint64_t> {
    static Result<uint64_t> from(const nlohmann::json& v);
};
template <>
struct Decode<double> {
    static Result<double> from(const nlohmann::json& v);
};
template <>
struct Decode<bool> {
    static Result<bool> from(const nlohmann::json& v);
};
template <>
struct Decode<std::string> {
    static Result<std::string> from(const nlohmann::json& v);
};
template <>
struct Decode<nlohmann::json> {
    static Result<nlohmann::json> from(const nlohmann::json& v) { return v; }
};
template <class T>
struct Decode<std::vector<T>> {
    static Result<std::vector<T>> from(const nlohmann::json& v);
};
template <class T>
struct Decode<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> from(const nlohmann::json& v);
};

// How a JSON value is named in a decoder message ("integer `-1`", "string \"x\"").
[[nodiscard]] std::string describe(const nlohmann::json& v);

// Reads the keys of one command's argument object.
class ArgReader {
public:
    ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    template <class T>
    Result<T> required(std::string_view key) const {
        auto it = args_.find(key);
        if (it == args_.end())
            return fail(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
        auto v = Decode<T>::from(*it);
        if (!v) return fail(invalid(key, v.error()));
        return v;
    }

    // Absent and null both read as nullopt.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return std::optional<T>{};
        auto v = Decode<T>::from(*it);
        if (!v) return fail(invalid(key, v.error()));
        return std::optional<T>(std::move(*v));
    }

private:
    [[nodiscard]] std::string invalid(std::string_view key, const std::string& why) const;

    std::string command_;
    const nlohmann::json& args_;
};

template <class T>
Result<std::vector<T>> Decode<std::vector<T>>::from(const nlohmann::json& v) {
    if (!v.is_array()) return fail("invalid type: " + describe(v) + ", expected a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto x = Decode<T>::from(item);
        if (!x) return fail(x.error());
        out.push_back(std::move(*x));
    }
    return out;
}

template <class T>
Result<std::map<std::string, T>> Decode<std::map<std::string, T>>::from(const nlohmann::json& v) {
    if (!v.is_object()) return fail("invalid type: " + describe(v) + ", expected a map");
    std::map<std::string, T> out;
    for (const auto& [key, item] : v.items()) {
        auto x = Decode<T>::from(item);
        if (!x) return fail(x.error());
        out.emplace(key, std::move(*x));
    }
    return out;
}

}  // namespace kestro::shell
