/*
 * Drives an update from feed address to signed package, comparing the exact error text in most
 * refusals. An address is checked first, then the feed text is read for one platform and one
 * installed version, and a package counts only if its signature verifies and its signed comment
 * names the version the feed offered. Reading a feed has three outcomes: an error, a success
 * holding no offer, and a success holding an offer. Cases sit in local tables, so a new rule is
 * usually one more row. Keys and signatures are made at run time by a test signer and passed in
 * base64.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/manifest.h"
#include "shell/minisign.h"
#include "shell/update_feed.h"
#include "support/minisign_signer.h"

namespace kestro::shell {
namespace {

using testing::b64;
using testing::Signer;

TEST(UpdateSignature, AcceptsOnlyTheDataTheKeySigned) {
    // The first signer's public key is the one trusted throughout, and the second exists to sign
    // the same bytes with another key.
    Signer signer, stranger;
    const std::string data = "package bytes";
    const std::string key = b64(signer.pub_file());
    // A successful check returns the trusted comment from the signature, which is how a caller
    // gets at the signed words.
    EXPECT_EQ(verify_update_signature(key, b64(signer.sig_file(data)), data), "timestamp:1");
    EXPECT_TRUE(verify_update_signature(key, b64(signer.sig_file(data, "c", false)), data));

    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        std::string error;
    };
    std::string altered_comment = signer.sig_file(data, "timestamp:1");
    // The edit is made on the plain signature text, before base64 hides the words. The 11 is the
    // length of "timestamp:1", so one digit changes and the layout of the file stays intact.
    altered_comment.replace(altered_comment.find("timestamp:1"), 11, "timestamp:2");
    stranger.id = signer.id;  // same id, other key: only the signature itself can tell
    // The signatures are produced while this table is built, so the id copied above has to be set
    // before it.
    const Case cases[] = {
        {"tampered data", b64(signer.sig_file(data)), "package bytez", "signature does not match the data"},
        {"other key", b64(stranger.sig_file(data)), data, "signature does not match the data"},
        {"altered trusted comment", b64(altered_comment), data, "the trusted comment was altered"},
        {"not base64", "!!!", data, "invalid signature encoding"},
        {"truncated", b64("untrusted comment: x\n"), data, "invalid signature: incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = verify_update_signature(key, c.signature, c.data);
        // This has to be an ASSERT, because error() may be read only from a result that failed.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // The signature and data are good here, so the refusal can come only from the unreadable key.
    EXPECT_FALSE(verify_update_signature("garbage", b64(signer.sig_file(data)), data));
}

// Checks the key built into this very binary. The setting is base64 around the text of a minisign
// public key, so it is decoded first and then parsed, and either step can fail the test.
TEST(UpdateSignature, TheBuildsKeySettingIsAMinisignKeyWhenUpdatesAreOn) {
    auto manifest = parse_manifest(embedded_manifest_json());
    ASSERT_TRUE(manifest);
    // An empty key is the valid way to have updates off, so it skips the test and does not fail
    // it.
    if (manifest->updater.pubkey.empty()) GTEST_SKIP() << "this build has updates off";
    auto text = decode_base64(manifest->updater.pubkey);
    ASSERT_TRUE(text);
    EXPECT_TRUE(parse_minisign_key(*text));
}

TEST(UpdateFeed, OffersOnlyANewerVersionForThisPlatform) {
    const std::string feed = R"({"version":"0.5.0","notes":"n","pub_date":"2026-01-01T00:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://example.com/p","signature":"sig"}}})";
    auto newer = read_update_feed(feed, "linux-x86_64", "0.4.5");
    // The outer result tells whether the feed could be read and the inner optional whether it
    // offers anything, so both are tested before the double dereference.
    ASSERT_TRUE(newer && newer->has_value());
    EXPECT_EQ((*newer)->version, "0.5.0");
    EXPECT_EQ((*newer)->body, "n");
    EXPECT_EQ((*newer)->url, "https://example.com/p");

    // An equal version is no error: the read succeeds and the optional is empty.
    auto same = read_update_feed(feed, "linux-x86_64", "0.5.0");
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->has_value());
    // The feed is newer than 0.4.5, so a platform without a package is reported as an error and
    // not as "no update".
    auto missing = read_update_feed(feed, "linux-aarch64", "0.4.5");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the update feed has no package for linux-aarch64");
    // An array in place of the object, and a version that is no version number, are both errors.
    EXPECT_FALSE(read_update_feed("[]", "linux-x86_64", "0.4.5"));
    EXPECT_FALSE(read_update_feed(R"({"version":"soon"})", "linux-x86_64", "0.4.5"));
}

TEST(UpdateFeed, RefusesAFeedPastItsBoundsOrWithAPackageOffTheWeb) {
    // The arguments are pasted into the JSON without escaping, so they must not hold quotes or
    // backslashes.
    const auto feed = [](const std::string& version, const std::string& url) {
        return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" + url +
               R"(","signature":"sig"}}})";
    };
    // "1.0.0-" takes 6 characters, so the text is exactly as long as the limit: with 64, that is 6
    // plus 58 times 'a'. The row below that appends one more 'a' makes 65 and must fail.
    const std::string longest = "1.0.0-" + std::string(kMaxVersionLength - 6, 'a');
    auto at_limit = read_update_feed(feed(longest, "https://example.com/p"), "linux-x86_64", "0.4.5");
    ASSERT_TRUE(at_limit && at_limit->has_value()) << (at_limit ? "" : at_limit.error());

    // The address alone exceeds the byte limit, whatever surrounds it. The text is kept in a
    // variable because the expected message quotes its exact size.
    const std::string huge = feed("9.0.0", "https://example.com/" + std::string(kMaxFeedBytes, 'p'));
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a version of 10 KB", feed("1.0.0-" + std::string(10000, 'a'), "https://example.com/p"),
         "the update feed's version is longer than 64 characters"},
        {"one character past the limit", feed(longest + "a", "https://example.com/p"),
         "the update feed's version is longer than 64 characters"},
        {"a local file as package", feed("9.0.0", "file:///etc/shadow"),
         "the update package must be an https:// address: file:///etc/shadow"},
        {"a plain http package elsewhere", feed("9.0.0", "http://example.com/p"),
         "the update package must be an https:// address: http://example.com/p"},
        {"nested past the limit", std::string(40, '[') + std::string(40, ']'),
         "the update feed is not readable: the JSON text nests deeper than 32 levels"},
        {"past the size limit", huge,
         "the update feed is not readable: the JSON text is " + std::to_string(huge.size()) +
             " bytes, more than the 1048576 allowed"},
    };
    // The versions in these rows are above the installed 0.4.5, so no row can pass for being
    // merely out of date.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_update_feed(c.text, "linux-x86_64", "0.4.5");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(UpdateFeed, IsReadOverHttpsOrFromThisMachineOnly) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.org/orvika/latest.json", true},
        {"HTTPS://updates.example.org/latest.json", true},
        {"http://127.0.0.1:8123/releases/latest.json", true},
        {"http://localhost/latest.json", true},
        {"http://[::1]:9/latest.json", true},
        {"http://127.0.0.1", true},
        {"http://updates.example.org/latest.json", false},
        // Names that only start like this machine, or carry it as a user name, are somewhere else.
        {"http://127.0.0.1.example.org/latest.json", false},
        {"http://localhost.example.org/latest.json", false},
        {"http://127.0.0.1@updates.example.org/latest.json", false},
        {"http://127.0.0.1:80x/latest.json", false},
        {"ftp://updates.example.org/latest.json", false},
        {"updates.example.org/latest.json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto checked = check_feed_address(c.url);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!checked) {
            // The message repeats the address as given, so for the empty address it ends right
            // after the colon and space.
            EXPECT_EQ(checked.error(), std::string("the update feed must be an https:// address: ") + c.url);
        }
    }
}

TEST(UpdateFeed, ComparesVersionsByPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        // The sign of a compared with b, exactly -1, 0 or 1; nullopt when a version cannot be
        // read.
        std::optional<int> order;
    };
    // Numeric parts compare as numbers, so beta.2 comes before beta.11 although "11" sorts before
    // "2" as text. The long digit rows exceed a 64-bit integer, so converting them to one would
    // not do. Build data after + does not count.
    const Case cases[] = {
        {"0.10.0", "0.9.9", 1},
        {"v1.0.0", "1.0.0", 0},
        {"1.0.0-beta", "1.0.0", -1},
        {"1.0.0+build", "1.0.0", 0},
        {"1.0.0-rc.1+b7", "1.0.0-rc.1", 0},
        // The chain of precedence that semantic versioning gives as its example.
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0-beta.2", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-beta.10", "1.0.0-beta.2", 1},
        {"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000", -1},
        {"1.0.0-Beta", "1.0.0-alpha", -1},  // ASCII order: capitals first
        {"1.0.0-x-y", "1.0.0-x", 1},
        {"1.0", "1.0.0", std::nullopt},
        {"1.x.0", "1.0.0", std::nullopt},
        {"1.0.0-", "1.0.0", std::nullopt},
        {"1.0.0-a..b", "1.0.0", std::nullopt},
        {"1.0.0-01", "1.0.0", std::nullopt},
        {"1.0.0-a_b", "1.0.0", std::nullopt},
        {"1.0.0+", "1.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_versions(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, which catches a rule applied to one side
        // only. It needs an order to negate, so unreadable rows skip it.
        if (c.order) {
            EXPECT_EQ(compare_versions(c.b, c.a), -*c.order);
        }
    }
}

TEST(UpdatePackage, TheSignedCommentMustNameTheOfferedVersion) {
    Signer signer;
    const std::string key = b64(signer.pub_file());
    const std::string data = "package bytes";
    // The signature is genuine for whatever comment is given, so a refusal in the table comes from
    // the words of the comment alone.
    const auto signed_as = [&](const std::string& comment) { return b64(signer.sig_file(data, comment)); };
    struct Case {
        const char* name;
        std::string comment;
        std::string offered;
        std::string error;  // empty: accepted
    };
    // The comment is split into words at spaces and tabs, and a word counts only if it starts with
    // "version:". One match is not enough: in "version:9.0.0 version:0.4.4" the second word
    // contradicts the offer and is the one reported.
    const Case cases[] = {
        {"the offered version", "version:1.2.3", "1.2.3", ""},
        {"among other words", "timestamp:1765000000\tfile:orvika\tversion:1.2.3 hashed", "1.2.3", ""},
        {"an old package offered as new", "version:0.4.4", "9.0.0",
         "the update is signed as version 0.4.4, but the feed offers 9.0.0"},
        {"no version", "timestamp:1765000000\tfile:orvika", "9.0.0",
         "the update's signature names no version; the feed offers 9.0.0"},
        {"a version only in part", "version:9.0.0-rc.1", "9.0.0",
         "the update is signed as version 9.0.0-rc.1, but the feed offers 9.0.0"},
        {"not a word of its own", "subversion:9.0.0", "9.0.0",
         "the update's signature names no version; the feed offers 9.0.0"},
        {"two versions, one of them other", "version:9.0.0 version:0.4.4", "9.0.0",
         "the update is signed as version 0.4.4, but the feed offers 9.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify_update_package(key, signed_as(c.comment), data, c.offered);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
    // The signature itself is checked first: a forged comment gains nothing.
    const auto forged = verify_update_package(key, signed_as("version:9.0.0"), "other bytes", "9.0.0");
    ASSERT_FALSE(forged);
    EXPECT_EQ(forged.error(), "the update's signature is not valid: signature does not match the data");
}

}  // namespace
}  // namespace kestro::shell
