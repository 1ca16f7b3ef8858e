/*
 * Decodes, encodes and examines UTF-8 text one code point at a time. sequence_length alone decides
 * what is valid; the decoder, the validity check and the repair all rest on it, and trimming and
 * counting go through next_code_point, so they agree on where a character starts. White space and
 * non-ASCII lower-casing come from ICU. trim, take_chars and split answer views into the caller's
 * bytes, which must outlive them.
 */
#include "platform/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace kestro::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Answers the length of the sequence at i and stores its code point in cp, or answers 0 if it is
// malformed; cp is then not to be used. i must be below s.size(). For E2 82 AC the lead byte
// leaves 2, the next byte makes it 0x82 and the last 0x20AC, with length 3.
size_t sequence_length(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up cannot start a sequence.
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    // Surrogates and values past the last code point are no characters either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

// pos must be below utf8.size(). It moves forward on every call, which is what ends the loops
// built on it.
char32_t next_code_point(std::string_view utf8, size_t& pos) {
    char32_t cp = 0;
    const size_t len = sequence_length(utf8, pos, cp);
    if (len == 0) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

// The caller must pass a real code point, as the range is not checked. U+FFFD takes the three-byte
// branch and gives EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_unicode_whitespace(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

std::string to_lower(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Pure ASCII needs no ICU, and comparing byte values keeps the C locale out of it.
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Full case mapping (e.g. "İ" to "i̇") through ICU's root locale.
    const std::string valid = to_valid_utf8(utf8);
    // UTF-16 never needs more units than UTF-8 has bytes: up to three bytes make one unit, four
    // bytes make two.
    std::vector<UChar> src(valid.size() + 1);
    int32_t src_len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(src.data(), static_cast<int32_t>(src.size()), &src_len, valid.data(),
                  static_cast<int32_t>(valid.size()), &status);
    if (U_FAILURE(status)) return valid;
    // Lower-casing can lengthen text, hence the spare room. ICU reports a buffer that is too small
    // as a failure, and the repaired text is then answered with its case unchanged.
    std::vector<UChar> dst(static_cast<size_t>(src_len) * 3 + 4);
    status = U_ZERO_ERROR;
    const int32_t dst_len =
        u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), src_len, "", &status);
    if (U_FAILURE(status)) return valid;
    // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::string out(static_cast<size_t>(dst_len) * 3 + 4, '\0');
    int32_t out_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, dst.data(), dst_len, &status);
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<size_t>(out_len));
    return out;
}

std::string_view trim(std::string_view utf8) {
    size_t begin = 0;
    while (begin < utf8.size()) {
        size_t next = begin;
        if (!is_unicode_whitespace(next_code_point(utf8, next))) break;
        begin = next;
    }
    // end follows the last character that is not white space, so inner spaces stay: for "a b " it
    // goes to 1, then 3, and remains there. Text of white space alone leaves end at begin and
    // gives an empty view.
    size_t end = begin;
    size_t pos = begin;
    while (pos < utf8.size()) {
        const char32_t cp = next_code_point(utf8, pos);
        if (!is_unicode_whitespace(cp)) end = pos;
    }
    return utf8.substr(begin, end - begin);
}

size_t char_count(std::string_view utf8) {
    size_t count = 0;
    for (size_t pos = 0; pos < utf8.size(); ++count) next_code_point(utf8, pos);
    return count;
}

// The cut falls between characters, never inside a valid sequence; shorter text comes back whole.
std::string_view take_chars(std::string_view utf8, size_t max_chars) {
    size_t pos = 0;
    for (size_t n = 0; n < max_chars && pos < utf8.size(); ++n) next_code_point(utf8, pos);
    return utf8.substr(0, pos);
}

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = sequence_length(bytes, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const size_t len = sequence_length(bytes, i, cp);
        // Each bad byte is replaced by itself, so a cut-off E2 82 becomes two U+FFFD.
        if (len == 0) {
            append_utf8(out, kReplacement);
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

// "a,,b," split at commas gives "a", "" and "b"; empty input gives no pieces.
std::vector<std::string_view> split(std::string_view bytes, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find(separator, start);
        if (end == std::string_view::npos) end = bytes.size();
        pieces.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace kestro::text
