/*
 * Parses one heartbeat datagram and writes heartbeats and peer updates back out as JSON. The
 * reader accepts either an object holding each known key once, in any order, or an array of the
 * same values in key-table order. Its methods share one position that only moves forward, and a
 * false from any of them rejects the whole datagram, so no step has to undo anything. On the way
 * out both record types go through one helper for their common members. Between the two sits the
 * conversion from a received heartbeat to the update that is kept, which shortens the texts.
 */
#include "social/protocol.h"

#include <array>
#include <limits>

#include "platform/json_writer.h"
#include "platform/text.h"

namespace kestro::social {

namespace {

// The index of a key is used three ways: as its bit in read_object's seen mask, as the case in
// read_field, and as its position in the array form. Reordering or inserting a key therefore means
// changing read_field to match, and it also changes which arrays are accepted.
constexpr std::array<std::string_view, 7> kHeartbeatKeys = {
    "peerId", "nickname", "dailySteps", "activityScore", "movementState", "petSkin", "version",
};
// With seven keys this is (1 << 7) - 1 = 127, one set bit per key.
constexpr unsigned kAllKeys = (1u << kHeartbeatKeys.size()) - 1;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digit's value, so 'b' and 'B' both give 11. Any other character gives -1, which read_hex4
// tests for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict single-pass reader over one datagram. Every loop advances through
// the input, and nesting is tracked on an explicit stack, so neither depth nor
// length can exhaust the call stack.
class HeartbeatReader final {
public:
    // Only a view is kept, so the payload must outlive the reader. The strings in the finished
    // heartbeat are copies and do not depend on it.
    explicit HeartbeatReader(std::string_view input) : in_(input) {}

    // The size limit is checked before any byte is looked at. Whitespace is allowed around the
    // value, but a first character other than a brace or a bracket leaves ok false. A heartbeat
    // filled in part before a failure is dropped here and never reaches the caller.
    std::optional<Heartbeat> read() {
        if (in_.size() > kMaxDatagramBytes) return std::nullopt;
        Heartbeat heartbeat;
        skip_ws();
        if (at_end()) return std::nullopt;
        bool ok = false;
        if (peek() == '{') {
            ok = read_object(heartbeat);
        } else if (peek() == '[') {
            ok = read_array(heartbeat);
        }
        if (!ok) return std::nullopt;
        skip_ws();
        // Anything left after the closing bracket rejects the datagram, so two heartbeats in one
        // payload are refused rather than read as the first.
        if (!at_end()) return std::nullopt;
        return heartbeat;
    }

private:
    [[nodiscard]] bool at_end() const { return pos_ >= in_.size(); }
    // Does no bounds check: callers must have ruled out at_end() first.
    [[nodiscard]] char peek() const { return in_[pos_]; }

    void skip_ws() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // On a mismatch the position stays put, so this also serves as a probe for optional
    // characters, with the result ignored.
    bool consume(char c) {
        if (at_end() || peek() != c) return false;
        ++pos_;
        return true;
    }

    // Four hex digits after "\u".
    bool read_hex4(uint32_t& unit) {
        // Checking the remaining length once lets the loop read without further bounds checks. The
        // subtraction cannot wrap because the position never passes the end.
        if (in_.size() - pos_ < 4) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = hex_value(in_[pos_++]);
            if (v < 0) return false;
            // Each digit shifts the earlier ones up four bits: for 00e9 the unit goes 0, 0, 14, 14
            // * 16 + 9 = 233.
            unit = (unit << 4) | static_cast<uint32_t>(v);
        }
        return true;
    }

    // A string whose text is kept: escapes decoded, surrogate escapes paired,
    // raw bytes valid UTF-8.
    bool read_string(std::string& out) {
        out.clear();
        if (!consume('"')) return false;
        while (!at_end()) {
            // Read as unsigned, since a byte from 0x80 up could be negative as a plain char and
            // would then be taken for a control character below.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            // JSON allows control characters in a string only in escaped form.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++pos_;
                if (!read_escape(out)) return false;
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            // The decoder is used to check the sequence and find its length; the original bytes
            // are then copied unchanged.
            const size_t start = pos_;
            const char32_t cp = text::next_code_point(in_, pos_);
            // The decoder answers an invalid byte with U+FFFD and a one-byte step;
            // a genuine U+FFFD takes three bytes.
            if (cp == 0xFFFD && pos_ - start != 3) return false;
            out.append(in_.substr(start, pos_ - start));
        }
        // Reached when the input ends before the closing quote.
        return false;
    }

    // Decodes one escape; the caller has already stepped over the backslash.
    bool read_escape(std::string& out) {
        if (at_end()) return false;
        const char e = in_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return false;
        }
        uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!consume('\\') || !consume('u') || !read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, static_cast<char32_t>(unit));
        return true;
    }

    // A string inside a skipped value: well-formed, but its text is not decoded.
    bool skip_string() {
        if (!consume('"')) return false;
        while (!at_end()) {
            const auto c = static_cast<unsigned char>(in_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (at_end()) return false;
            const char e = in_[pos_++];
            // Only the four hex digits are checked here. An unpaired surrogate passes, unlike in
            // read_string, because no text is produced from it.
            if (e == 'u') {
                uint32_t unit = 0;
                if (!read_hex4(unit)) return false;
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
                return false;
            }
        }
        return false;
    }

    // A plain non-negative integer: digits only, no leading zero, no fraction,
    // no exponent, at most max.
    bool read_uint(uint64_t max, uint64_t& out) {
        if (at_end() || !is_digit(peek())) return false;
        out = 0;
        if (peek() == '0') {
            ++pos_;
            // A lone 0 is fine, but 007 is refused.
            if (!at_end() && is_digit(peek())) return false;
        } else {
            while (!at_end() && is_digit(peek())) {
                const auto d = static_cast<uint64_t>(peek() - '0');
                // Tests out * 10 + d against max without computing it, so nothing can overflow.
                // With max 255 and out 25, a 5 passes because (255 - 5) / 10 is 25, while a 6
                // fails because 249 / 10 is 24. max must be at least 9, or max - d would wrap; the
                // callers pass 255 and the 64-bit maximum.
                if (out > (max - d) / 10) return false;
                out = out * 10 + d;
                ++pos_;
            }
        }
        if (out > max) return false;
        // Refuses 12.0 and 12e1 as integers. Any other character that follows is left for the
        // caller, which expects a comma or a closing bracket.
        return at_end() || (peek() != '.' && peek() != 'e' && peek() != 'E');
    }

    bool skip_digits() {
        if (at_end() || !is_digit(peek())) return false;
        while (!at_end() && is_digit(peek())) ++pos_;
        return true;
    }

    bool skip_number() {
        // The sign is optional, so the result is ignored. The rest follows the JSON grammar: no
        // leading zeros, and at least one digit after a point or an exponent.
        consume('-');
        if (consume('0')) {
            if (!at_end() && is_digit(peek())) return false;
        } else if (!skip_digits()) {
            return false;
        }
        if (consume('.') && !skip_digits()) return false;
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!consume('+')) consume('-');
            if (!skip_digits()) return false;
        }
        return true;
    }

    // Does not look at what follows the word. In truex the word matches, and the x is then refused
    // where a comma or closing bracket is due.
    bool skip_literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // The caller must have checked that input remains. The first character alone decides the kind
    // of value.
    bool skip_scalar() {
        switch (peek()) {
            case '"': return skip_string();
            case 't': return skip_literal("true");
            case 'f': return skip_literal("false");
            case 'n': return skip_literal("null");
            default: return (peek() == '-' || is_digit(peek())) && skip_number();
        }
    }

    // The key and colon of a member inside a skipped object.
    bool skip_member_key() {
        skip_ws();
        if (!skip_string()) return false;
        skip_ws();
        return consume(':');
    }

    // Skips one well-formed JSON value of any depth without recursing.
    bool skip_value() {
        // Grows by at most one character per input byte, so the datagram size limit also bounds
        // this stack.
        std::string open;  // '{' or '[' per unclosed container
        // Each pass starts at one value. For {"a":[1]} the brace is pushed and the key skipped,
        // the bracket is pushed, 1 is skipped as a scalar, and the inner loop then pops both
        // containers and returns.
        while (true) {
            skip_ws();
            if (at_end()) return false;
            const char c = peek();
            if (c == '{' || c == '[') {
                ++pos_;
                skip_ws();
                if (consume(c == '{' ? '}' : ']')) {
                    // An empty container is a finished value.
                } else {
                    open.push_back(c);
                    if (c == '{' && !skip_member_key()) return false;
                    continue;
                }
            } else if (!skip_scalar()) {
                return false;
            }
            // A value has ended: close what it ends, or step to the next element.
            while (true) {
                if (open.empty()) return true;
                skip_ws();
                if (consume(',')) {
                    // Inside an object the next key is passed here, so that the outer loop finds a
                    // value. A trailing comma fails because a closing bracket is neither a key nor
                    // a value.
                    if (open.back() == '{' && !skip_member_key()) return false;
                    break;
                }
                if (!consume(open.back() == '{' ? '}' : ']')) return false;
                open.pop_back();
            }
        }
    }

    // Reads the value for one index of kHeartbeatKeys, for both the object and the array form.
    // Leading whitespace is skipped here, so callers may stop right after a colon or comma.
    bool read_field(size_t index, Heartbeat& hb) {
        skip_ws();
        switch (index) {
            case 0: return read_string(hb.peer_id);
            case 1: return read_string(hb.nickname);
            case 2: return read_uint(std::numeric_limits<uint64_t>::max(), hb.daily_steps);
            case 3: {
                uint64_t score = 0;
                // The limit is what the 8-bit field can hold, 255, not kMaxActivityScore. It makes
                // the narrowing cast below lossless.
                if (!read_uint(std::numeric_limits<uint8_t>::max(), score)) return false;
                hb.activity_score = static_cast<uint8_t>(score);
                return true;
            }
            case 4: return read_string(hb.movement_state);
            case 5: return read_string(hb.pet_skin);
            case 6: return read_string(hb.version);
            default: return false;
        }
    }

    bool read_object(Heartbeat& hb) {
        ++pos_;  // '{'
        skip_ws();
        unsigned seen = 0;
        if (!consume('}')) {
            std::string key;
            while (true) {
                skip_ws();
                if (!read_string(key)) return false;
                skip_ws();
                if (!consume(':')) return false;
                // The key has been decoded by now, so one spelled with escapes still matches its
                // plain name.
                size_t index = 0;
                while (index < kHeartbeatKeys.size() && kHeartbeatKeys[index] != key) ++index;
                if (index < kHeartbeatKeys.size()) {
                    const unsigned bit = 1u << index;
                    // A repeated known key rejects the datagram instead of letting the later value
                    // win. Unknown keys are not tracked and may repeat.
                    if ((seen & bit) != 0) return false;
                    seen |= bit;
                    if (!read_field(index, hb)) return false;
                } else if (!skip_value()) {
                    return false;
                }
                skip_ws();
                if (consume(',')) continue;
                if (consume('}')) break;
                return false;
            }
        }
        // Each known key is required; an empty object arrives here with seen at 0 and is refused.
        return seen == kAllKeys;
    }

    // The array form has no room for extras: a missing element fails at the comma, and an
    // additional one fails at the closing bracket.
    bool read_array(Heartbeat& hb) {
        ++pos_;  // '['
        for (size_t index = 0; index < kHeartbeatKeys.size(); ++index) {
            skip_ws();
            if (index > 0 && !consume(',')) return false;
            if (!read_field(index, hb)) return false;
        }
        skip_ws();
        return consume(']');
    }

    std::string_view in_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<Heartbeat> Heartbeat::deserialize(std::string_view payload) {
    return HeartbeatReader(payload).read();
}

namespace {

// The six members both records open with, in their shared order.
template <class Record>
platform::JsonWriter& write_peer_fields(platform::JsonWriter& w, const Record& r) {
    return w.field("peerId", r.peer_id)
        .field("nickname", r.nickname)
        .field("dailySteps", r.daily_steps)
        .field("activityScore", r.activity_score)
        .field("movementState", r.movement_state)
        .field("petSkin", r.pet_skin);
}

}  // namespace

std::string serialize(const Heartbeat& hb) {
    platform::JsonWriter w;
    write_peer_fields(w.begin_object(), hb).field("version", hb.version).end_object();
    return w.take();
}

// Appends to out and leaves what is there, which lets the array form below build its whole text in
// one string.
void append_json(std::string& out, const PeerUpdate& update) {
    platform::JsonWriter w;
    write_peer_fields(w.begin_object(), update).field("isOnline", update.is_online).end_object();
    out.append(w.str());
}

std::string serialize(const PeerUpdate& update) {
    std::string out;
    append_json(out, update);
    return out;
}

// An empty span gives [].
std::string serialize(std::span<const PeerUpdate> updates) {
    std::string out = "[";
    for (size_t i = 0; i < updates.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json(out, updates[i]);
    }
    out.push_back(']');
    return out;
}

std::string cut_chars(std::string_view text, size_t max_chars) {
    return std::string(text::take_chars(text, max_chars));
}

// The peer id is copied whole, since shortened ids of two peers could become equal. The update is
// marked online because it stems from a heartbeat.
PeerUpdate peer_update_from(const Heartbeat& hb) {
    return PeerUpdate{
        .peer_id = hb.peer_id,
        .nickname = cut_chars(hb.nickname, kMaxNicknameChars),
        .daily_steps = hb.daily_steps,
        .activity_score = hb.activity_score,
        .movement_state = cut_chars(hb.movement_state, kMaxMovementStateChars),
        .pet_skin = cut_chars(hb.pet_skin, kMaxPetSkinChars),
        .is_online = true,
    };
}

}  // namespace kestro::social
