/*
 * Decides whether an update's signature holds, unwrapping one layer at a time: Base64 settings
 * give minisign file texts, the texts give a key and two signatures, and the signed comment gives
 * a version. verify_update_package calls verify_update_signature, which decodes both texts and
 * calls verify_minisign; a failed step ends the chain with an error. The comment is handed on only
 * after both signatures hold, so the version check reads signed words.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace kestro::shell {

namespace {

// The static runs sodium_init once, even with several threads calling. It gives 1 when the library
// was already initialised and -1 on failure, hence `>= 0`.
bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The views point into `text`, which must outlive them. Empty lines at the end are dropped so that
// back() finds the key line; those in between stay, because verify_minisign picks lines by
// position.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return fail("signature check unavailable");
    // Room for each full group of four characters plus one partial group: 56 characters reserve 45
    // bytes, enough for a key's 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    // Blanks and line breaks are skipped. With a null end pointer libsodium fails unless it
    // consumes the whole text, so trailing junk is an error.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return fail("invalid base64");
    }
    out.resize(len);
    return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
    auto lines = lines_of(text);
    if (lines.empty()) return fail("invalid public key: empty");
    auto raw = decode_base64(lines.back());
    // 2 bytes of algorithm tag, 8 of key id and 32 of key make 42; the copies below rely on this
    // size.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return fail("invalid public key");
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data) {
    if (!sodium_ready()) return fail("signature check unavailable");
    auto lines = lines_of(signature_file);
    if (lines.size() < 4) return fail("invalid signature: incomplete");
    auto sig = decode_base64(lines[1]);
    // 2 bytes of tag, 8 of key id and 64 of signature. `signature` points into `sig` below, so
    // `sig` has to live until the last check.
    if (!sig || sig->size() != 74) return fail("invalid signature");
    const std::string alg = sig->substr(0, 2);
    if (alg != "Ed" && alg != "ED") return fail("invalid signature: unknown algorithm");
    if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) return fail("signature made with another key");
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    std::vector<unsigned char> message;
    // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself, so the bytes to check
    // depend on the tag.
    if (alg == "ED") {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
    } else {
        message.assign(data.begin(), data.end());
    }
    if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.public_key.data()) != 0) {
        return fail("signature does not match the data");
    }

    constexpr std::string_view trusted = "trusted comment: ";
    if (!lines[2].starts_with(trusted)) return fail("invalid signature: no trusted comment");
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return fail("invalid signature: bad global signature");
    const std::string comment(lines[2].substr(trusted.size()));
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. That ties the comment to this one signature.
    std::string covered(reinterpret_cast<const char*>(signature), 64);
    covered += comment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                    key.public_key.data()) != 0) {
        return fail("the trusted comment was altered");
    }
    return comment;
}

Result<std::string> verify_update_signature(std::string_view pubkey_setting, std::string_view signature,
                                            std::string_view data) {
    auto key_text = decode_base64(pubkey_setting);
    if (!key_text) return fail("invalid public key setting");
    auto key = parse_minisign_key(*key_text);
    if (!key) return fail(key.error());
    auto sig_text = decode_base64(signature);
    if (!sig_text) return fail("invalid signature encoding");
    return verify_minisign(*key, *sig_text, data);
}

Result<void> verify_update_package(std::string_view pubkey_setting, std::string_view signature, std::string_view data,
                                   std::string_view offered_version) {
    auto comment = verify_update_signature(pubkey_setting, signature, data);
    if (!comment) return fail("the update's signature is not valid: " + comment.error());
    constexpr std::string_view tag = "version:";
    // From `file:app version:1.2.3` this collects `1.2.3`. Two blanks in a row give an empty word,
    // which does not start with the tag.
    std::vector<std::string_view> named;
    std::string_view rest = *comment;
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(" \t");
        const std::string_view word = rest.substr(0, end);
        if (word.starts_with(tag)) named.push_back(word.substr(tag.size()));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::string offered(offered_version);
    if (named.empty()) return fail("the update's signature names no version; the feed offers " + offered);
    // Each version named has to equal the offered one as text: a comment naming 1.2.3 and 1.2.4 is
    // refused, and 1.2 does not match 1.2.0.
    for (const auto version : named) {
        if (version != offered_version)
            return fail("the update is signed as version " + std::string(version) + ", but the feed offers " + offered);
    }
    return {};
}

}  // namespace kestro::shell
