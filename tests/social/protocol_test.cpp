/*
 * Checks the JSON form of the presence records in both directions and the trimming of texts on the
 * way to a PeerUpdate. The reader tests start from sample() and its member texts, change one thing
 * in the payload and expect either the same record or a refusal. Known members are held to strict
 * rules, while unknown ones may have any shape as long as they are well-formed. A document corpus
 * and random damage then cover input that the tables do not list.
 */
#include "social/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace kestro::social {
namespace {

using namespace std::string_literals;

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// kSampleMembers and the array-form payloads spell out these same values by hand, so a change here
// has to be made there too.
Heartbeat sample() {
    return Heartbeat{
        .peer_id = "peer-1",
        .nickname = "Mo",
        .daily_steps = 1200,
        .activity_score = 42,
        .movement_state = "walk",
        .pet_skin = "cat",
        .version = "0.1.0",
    };
}

// The seven members of sample() in declaration order, ready to be rearranged.
const std::vector<std::string> kSampleMembers = {
    R"("peerId":"peer-1")",      R"("nickname":"Mo")", R"("dailySteps":1200)", R"("activityScore":42)",
    R"("movementState":"walk")", R"("petSkin":"cat")", R"("version":"0.1.0")",
};

// Joins the texts without checking them, which lets a case build broken JSON on purpose. An empty
// list gives "{}".
std::string object_of(const std::vector<std::string>& members) {
    std::string out = "{";
    for (size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
    return out + "}";
}

// sample() with one member's value replaced by raw JSON text.
std::string with_value(size_t index, const std::string& raw) {
    auto members = kSampleMembers;
    // Keeps everything up to the first colon and appends the new text: index 2 with "0" gives
    // "dailySteps":0. The index follows the order of kSampleMembers, and no key may contain a
    // colon.
    members[index] = members[index].substr(0, members[index].find(':') + 1) + raw;
    return object_of(members);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(HeartbeatWriter, WritesCompactMembersInOrderWithTheSystemsEscapes) {
    Heartbeat hb = sample();
    hb.nickname = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"s + '\0' + "é";
    hb.daily_steps = kMaxU64;
    hb.activity_score = 0;
    // The expected text leaves the raw literal for the 0x7f byte, because a raw literal would keep
    // \x7f as four characters.
    EXPECT_EQ(serialize(hb), R"({"peerId":"peer-1","nickname":"q\"b\\s/\b\f\n\r\t\u0001\u001f)"
                             "\x7f"
                             R"(\u0000é","dailySteps":18446744073709551615,"activityScore":0,)"
                             R"("movementState":"walk","petSkin":"cat","version":"0.1.0"})");
}

TEST(HeartbeatWriter, ReadsBackWhatItWrites) {
    const std::vector<Heartbeat> cases = {
        sample(),
        {"", "", 0, 0, "", "", ""},
        {std::string("a\0b", 3), "\"\\\n\r\t", kMaxU64, 255, "跑步", "😀 skin", "9.9.9"},
        {"id", "名字 with spaces", 1, 1, "\x7f", "/path/", "0.1.0"},
    };
    for (const auto& hb : cases) {
        const std::string wire = serialize(hb);
        SCOPED_TRACE(wire);
        // The closing brace is the last byte: no newline or terminator follows the record.
        EXPECT_EQ(wire.back(), '}');
        EXPECT_EQ(Heartbeat::deserialize(wire), hb);
    }
}

TEST(PeerUpdateWriter, WritesSevenKeysWithOnlineFlagLastAndArraysWithoutSpaces) {
    const PeerUpdate online{"p", "Mo", 7, 255, "run", "dog", true};
    PeerUpdate offline = online;
    offline.is_online = false;
    EXPECT_EQ(serialize(online), R"({"peerId":"p","nickname":"Mo","dailySteps":7,"activityScore":255,)"
                                 R"("movementState":"run","petSkin":"dog","isOnline":true})");
    const std::vector<PeerUpdate> both = {online, offline};
    // The span overload must give the same text for each record as the single one, joined by a
    // bare comma.
    EXPECT_EQ(serialize(std::span<const PeerUpdate>(both)), "[" + serialize(online) + "," + serialize(offline) + "]");
    EXPECT_EQ(serialize(std::span<const PeerUpdate>()), "[]");
}

TEST(HeartbeatReader, AcceptsEveryLayoutTheFormatAllows) {
    auto reversed = kSampleMembers;
    std::reverse(reversed.begin(), reversed.end());
    auto extras = kSampleMembers;
    // An unpaired surrogate is accepted here because the value is skipped and never decoded. The
    // same escape in a known text is refused in RejectsPayloadsThatBreakAReadingRule.
    extras.insert(extras.begin() + 2, R"("extra":{"a":[1,{"b":null}],"c":"\ud800"})");
    extras.insert(extras.begin(), R"("x":1)");
    extras.push_back(R"("x":true)");
    extras.push_back("\"x\":\"raw \xff\xfe bytes\"");
    extras.push_back(R"("Nickname":"other case is another key")");
    // Skipping 1500 nested arrays must succeed, so a depth limit below that in the reader would
    // break this case.
    extras.push_back(R"("deep":)" + std::string(1500, '[') + std::string(1500, ']'));
    extras.push_back(R"("num":-0.5e+10)");

    struct Case {
        const char* name;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"declaration order", object_of(kSampleMembers)},
        {"reverse order", object_of(reversed)},
        {"unknown members anywhere, repeated, of any shape", object_of(extras)},
        {"key letter spelled as an escape", with_value(0, R"("peer-1")").replace(2, 1, "\\u0070")},
        {"array form", R"(["peer-1","Mo",1200,42,"walk","cat","0.1.0"])"},
        {"surrounding JSON whitespace", " \t\r\n" + object_of(kSampleMembers) + "\n"},
        {"spaces between tokens", R"([ "peer-1" , "Mo" , 1200 , 42 , "walk" , "cat" , "0.1.0" ])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Heartbeat::deserialize(c.payload), sample()) << c.payload;
    }
}

TEST(HeartbeatReader, DecodesValuesAndKeepsWhatThePeerSent) {
    // Decodes to 9 bytes: two for é, four for the emoji built from the surrogate pair, and one
    // each for the newline, NUL and slash. The length in the comparison keeps the text from ending
    // at the NUL.
    auto hb = Heartbeat::deserialize(with_value(1, R"("\u00e9\ud83d\ude00\n\u0000\/")"));
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->nickname, std::string("é😀\n\0/", 9));

    // Version and score limits belong to the receive loop, not to the reader.
    hb = Heartbeat::deserialize(with_value(6, R"("9.0")"));
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->version, "9.0");
    hb = Heartbeat::deserialize(with_value(3, "255"));
    ASSERT_TRUE(hb);
    // 255 is the highest score that reads; 256 is refused below.
    EXPECT_EQ(hb->activity_score, 255);
    hb = Heartbeat::deserialize(with_value(2, "18446744073709551615"));
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->daily_steps, kMaxU64);
    hb = Heartbeat::deserialize(with_value(2, "0"));
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->daily_steps, 0u);
}

TEST(HeartbeatReader, RejectsPayloadsThatBreakAReadingRule) {
    auto missing_version = kSampleMembers;
    missing_version.pop_back();
    auto nickname_twice = kSampleMembers;
    nickname_twice.push_back(R"("nickname":"Mo")");
    auto wrong_case = kSampleMembers;
    wrong_case[1] = R"("Nickname":"Mo")";
    const std::string valid = object_of(kSampleMembers);
    std::string oversized = valid;
    // The padding sits in a well-formed unknown member and is as long as a whole datagram by
    // itself, so size is the sole reason for the refusal.
    oversized.insert(1, R"("pad":")" + std::string(kMaxDatagramBytes, 'p') + R"(",)");

    struct Case {
        const char* name;
        std::string payload;
    };
    // Inserting at position 1 places a member right after the opening brace of a valid object, so
    // that member is the one fault. An unknown key must be valid UTF-8, although raw bytes are
    // accepted in a skipped string value.
    std::vector<Case> cases = {
        {"empty", ""},
        {"whitespace only", " \n"},
        {"a string", R"("peer-1")"},
        {"a number", "1"},
        {"null", "null"},
        {"missing key", object_of(missing_version)},
        {"known key twice with equal values", object_of(nickname_twice)},
        {"correct key missing beside a case variant", object_of(wrong_case)},
        {"empty object", "{}"},
        {"score 256", with_value(3, "256")},
        {"score -1", with_value(3, "-1")},
        {"score -0", with_value(3, "-0")},
        {"score 100.0", with_value(3, "100.0")},
        {"score 1e2", with_value(3, "1e2")},
        {"score leading zero", with_value(3, "042")},
        {"score as text", with_value(3, R"("42")")},
        {"steps beyond u64", with_value(2, "18446744073709551616")},
        {"steps far beyond u64", with_value(2, "99999999999999999999999")},
        {"steps as text", with_value(2, R"("1200")")},
        {"number for a text", with_value(0, "7")},
        {"object for a text", with_value(4, "{}")},
        {"boolean for a number", with_value(2, "true")},
        {"raw control character in a text", with_value(1, "\"a\tb\"")},
        {"invalid UTF-8 in a text", with_value(1, "\"\xc3\x28\"")},
        {"overlong UTF-8 in a text", with_value(1, "\"\xc0\xaf\"")},
        {"UTF-8 surrogate bytes in a text", with_value(1, "\"\xed\xa0\x80\"")},
        {"unpaired high surrogate escape", with_value(1, R"("\ud83d")")},
        {"high surrogate then a non-low escape", with_value(1, R"("\ud83d\u0041")")},
        {"lone low surrogate escape", with_value(1, R"("\ude00")")},
        {"unknown escape", with_value(1, R"("\x41")")},
        {"short unicode escape", with_value(1, R"("\u12")")},
        {"invalid UTF-8 in an unknown key", object_of(kSampleMembers).insert(1, "\"\xff\":1,")},
        {"malformed skipped value", object_of(kSampleMembers).insert(1, R"("x":[1,],)")},
        {"skipped number with leading zero", object_of(kSampleMembers).insert(1, R"("x":01,)")},
        {"raw control character in a skipped string", object_of(kSampleMembers).insert(1, "\"x\":\"\x01\",")},
        {"unclosed skipped nesting", object_of(kSampleMembers).insert(1, R"("x":)" + std::string(1000, '[') + ",")},
        {"array of six", R"(["peer-1","Mo",1200,42,"walk","cat"])"},
        {"array of eight", R"(["peer-1","Mo",1200,42,"walk","cat","0.1.0","x"])"},
        {"comma after the seventh element", R"(["peer-1","Mo",1200,42,"walk","cat","0.1.0",])"},
        {"trailing comma in the object", valid.substr(0, valid.size() - 1) + ",}"},
        {"zero byte after the value", valid + std::string(1, '\0')},
        {"two objects", valid + valid},
        {"byte-order mark before", "\xEF\xBB\xBF" + valid},
        {"form feed is not JSON whitespace", valid + "\f"},
        {"comment after", valid + "//"},
        {"single quotes", "{'peerId':'peer-1'}"},
        {"longer than one datagram", oversized},
    };
    // None of the seven members may be null, numbers and texts alike.
    for (size_t i = 0; i < kSampleMembers.size(); ++i) cases.push_back({"null value", with_value(i, "null")});
    // Every cut-off datagram is rejected, never read as a partial record.
    for (size_t n = 0; n < valid.size(); ++n) cases.push_back({"truncated", valid.substr(0, n)});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Heartbeat::deserialize(c.payload)) << c.payload;
    }
}

// Documents nobody here wrote: none is a heartbeat on its own, and as the value
// of an unknown member the reader must tell well-formed from malformed JSON.
TEST(HeartbeatReader, SurvivesTheJsonTestSuite) {
    const std::filesystem::path dir = std::filesystem::path(KESTRO_CORPORA_DIR) / "json-test-suite" / "test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string doc = read_file(entry.path());
        SCOPED_TRACE(name);
        ++files;
        EXPECT_FALSE(Heartbeat::deserialize(doc));

        // The document becomes the value of the first member. An empty document leaves "doc":,
        // with no value, which is malformed as well.
        const std::string wrapped = object_of(kSampleMembers).insert(1, "\"doc\":" + doc + ",");
        // Only the y_ branch needs the size test: a wrapped n_ document too long for a datagram is
        // refused anyway. For names with neither prefix either outcome is accepted.
        const auto read = Heartbeat::deserialize(wrapped);
        if (name.starts_with("n_")) {
            EXPECT_FALSE(read);
        } else if (name.starts_with("y_") && wrapped.size() <= kMaxDatagramBytes) {
            EXPECT_EQ(read, sample());
        }
    }
    // Fails if the corpus is empty or cut down, when the loop would prove little.
    EXPECT_GT(files, 300u);
}

// Random damage to a valid datagram never crashes the reader, and whatever it
// still accepts survives a write and a second read unchanged.
TEST(HeartbeatReader, RandomlyDamagedDatagramsReadConsistently) {
    // The fixed seed repeats the same damage on each run, so a failing payload can be reproduced.
    std::mt19937 rng(20240611);
    const std::string base =
        R"({"peerId":"p\u00e9","x":[{"y":"\ud800"},-1.5e3],"nickname":"Mo",)"
        R"("dailySteps":9,"activityScore":42,"movementState":"walk","petSkin":"cat","version":"0.1.0"})";
    // Mostly characters that carry meaning in JSON, so that edits often hit the grammar. The last
    // three bytes break UTF-8 wherever they land alone.
    const std::string alphabet = "{}[]\":,\\u0123456789eE.-+ \t\ntrue\xff\xc3\x80";
    for (int round = 0; round < 20000; ++round) {
        std::string payload = base;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // The check for an empty payload protects the modulo below from a division by zero.
        for (int e = 0; e < edits && !payload.empty(); ++e) {
            const size_t at = rng() % payload.size();
            switch (rng() % 3) {
                case 0: payload[at] = alphabet[rng() % alphabet.size()]; break;
                // Removes one to three bytes; erase stops at the end of the string when fewer are
                // left.
                case 1: payload.erase(at, 1 + rng() % 3); break;
                default: payload.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        // Some edits leave a valid record, such as a changed digit, so acceptance itself is no
        // failure.
        if (const auto hb = Heartbeat::deserialize(payload)) {
            ASSERT_EQ(Heartbeat::deserialize(serialize(*hb)), *hb) << payload;
        }
    }
}

TEST(FieldLimits, CutTextsByCodePointsAndLeaveTheRestAsReceived) {
    const std::string thirty_cjk = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "步";
        return s;
    }();
    const std::string thirty_emoji = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "😀";
        return s;
    }();
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        std::string expected;
    };
    // The limit counts code points, neither bytes nor visible characters. Nine x, an e and its
    // combining accent are eleven code points, so a limit of 10 drops the accent and keeps the e.
    const std::vector<Case> cases = {
        {"31 ascii to 30", std::string(31, 'a'), 30, std::string(30, 'a')},
        {"exactly 30 stays", std::string(30, 'a'), 30, std::string(30, 'a')},
        {"30 three-byte characters (90 bytes) stay", thirty_cjk, 30, thirty_cjk},
        {"30 four-byte characters (120 bytes) stay", thirty_emoji, 30, thirty_emoji},
        {"31 three-byte characters lose the last", thirty_cjk + "步", 30, thirty_cjk},
        {"combining mark split off", std::string(9, 'x') + "e\xCC\x81", 10, std::string(9, 'x') + "e"},
        {"emoji modifier split off", "👍🏽", 1, "👍"},
        {"empty stays empty", "", 10, ""},
        {"no trimming", "  a  ", 10, "  a  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut_chars(c.text, c.limit), c.expected);
    }

    Heartbeat hb = sample();
    // The three texts below are one character over their limits of 30, 10 and 50 and lose the last
    // one. The peer id has no limit in this conversion: all 200 characters pass through, as does
    // the score of 255.
    hb.peer_id = std::string(200, 'i');
    hb.nickname = std::string(31, 'n');
    hb.movement_state = std::string(11, 'm');
    hb.pet_skin = std::string(51, 's');
    hb.activity_score = 255;
    const PeerUpdate update = peer_update_from(hb);
    EXPECT_EQ(update, (PeerUpdate{std::string(200, 'i'), std::string(30, 'n'), 1200, 255, std::string(10, 'm'),
                                  std::string(50, 's'), true}));
}

}  // namespace
}  // namespace kestro::social
