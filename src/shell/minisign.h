#pragma once

// Checking update signatures in the minisign format (Ed25519, optionally over
// a BLAKE2b-512 prehash), with the trusted comment covered by the global
// signature. Only public keys exist here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace kestro::shell {

struct MinisignKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> public_key{};
};

// The text of a public key file (an untrusted comment line, then the key in
// Base64), or just its key line.
[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view text);

// Verifies `data` against the text of a signature file and gives the
// trusted comment it vouches for; the error says why not.
[[nodiscard]] Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file,
                                                  std::string_view data);

// The updater's form: the key setting and the feed's signature are both
// Base64 of the file texts. Gives the trusted comment.
[[nodiscard]] Result<std::string> verify_update_signature(std::string_view pubkey_setting, std::string_view signature,
                                                          std::string_view data);

// A downloaded package: signed by the key, with a trusted comment that names
// exactly the version the feed offers ("version:1.2.3" among its
// space-separated words). The feed itself is unsigned, so only this keeps an
// old, validly signed package from being offered as new.
[[nodiscard]] Result<void> verify_update_package(std::string_view pubkey_setting, std::string_view signature,
                                                 std::string_view data, std::string_view offered_version);

[[nodiscard]] Result<std::string> decode_base64(std::string_view text);

}  // namespace kestro::shell
