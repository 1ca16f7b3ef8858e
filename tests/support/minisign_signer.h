/*
 * Builds minisign public key and signature texts with libsodium. One Signer supplies both, so the
 * key id and key pair match; files from two Signers share the default id but not the key.
 */
#pragma once

// A throw-away minisign key pair made by a test, and signatures in the file
// forms the updater reads. Only tests hold a secret key.

#include <sodium.h>

#include <string>

#include <gtest/gtest.h>

namespace kestro::testing {

// The encoded length includes a terminating zero, which is dropped at the end: 3 bytes reserve 5
// characters and return 4.
inline std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A throw-away key pair made by the test, in minisign's file forms.
struct Signer {
    unsigned char pk[32], sk[64];
    std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";

    Signer() {
        // Must come before key generation; libsodium returns 1 when already initialised, so that
        // passes as well.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string pub_file() const {
        // The encoded blob is 2 + 8 + 32 = 42 bytes, giving 56 characters.
        return "untrusted comment: minisign public key\n" +
               b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32)) + "\n";
    }
    std::string sig_file(const std::string& data, const std::string& comment = "timestamp:1",
                         bool prehash = true) const {
        std::string msg = data;
        // The tag written below has to agree with this choice: "ED" for a signature over the
        // 64-byte hash, "Ed" for one over the data itself.
        if (prehash) {
            unsigned char h[crypto_generichash_BYTES_MAX];
            crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                               0);
            msg.assign(reinterpret_cast<char*>(h), sizeof h);
        }
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk);
        // The second signature covers the raw first signature plus the comment text, without its
        // "trusted comment: " label, so changing either one invalidates it.
        std::string covered = std::string(reinterpret_cast<char*>(sig), 64) + comment;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                             sk);
        return "untrusted comment: signature\n" +
               b64((prehash ? "ED" : "Ed") + id + std::string(reinterpret_cast<char*>(sig), 64)) +
               "\ntrusted comment: " + comment + "\n" + b64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
    }
};

}  // namespace kestro::testing
