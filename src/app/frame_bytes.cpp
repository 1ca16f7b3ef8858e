/*
 * Reads tray picture bytes from a command argument, given as a list of numbers or as base64 text,
 * into the same FrameBytes.
 */
#include "app/frame_bytes.h"

#include <string>
#include <utility>

#include "shell/minisign.h"

namespace kestro::shell {

Result<FrameBytes> Decode<FrameBytes>::from(const nlohmann::json& v) {
    if (!v.is_string()) {
        auto list = Decode<std::vector<uint8_t>>::from(v);
        if (!list) return fail(list.error());
        return FrameBytes{std::move(*list)};
    }
    const auto& text = v.get_ref<const std::string&>();
    const auto bad = [] {
        return fail("invalid value: a string that is not padded standard base64, expected a sequence or base64");
    };
    // The signature decoder skips white space; a frame must not.
    if (text.size() % 4 != 0 || text.find_first_of(" \r\n\t") != std::string::npos) return bad();
    // The length test above lets "QUI=" through, which decodes to the two bytes 0x41 0x42, but
    // stops "QUI" without its padding.
    auto decoded = decode_base64(text);
    if (!decoded) return bad();
    FrameBytes out;
    out.bytes.assign(decoded->begin(), decoded->end());
    return out;
}

}  // namespace kestro::shell
