// SPDX-License-Identifier: MIT
#include "cli/Escape.h"

#include <cstdio>

namespace qvn {
namespace {

// The length of the valid UTF-8 sequence at text[i] that is not a C1 control, or 0.
std::size_t PrintableSequence(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned codePoint = 0;
    // The accepted leads leave out 80 to BF, which only continue a sequence, C0 and C1, which
    // could only start overlong ones, and F5 upward, which would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    // This check must come before the loop, which reads up to length - 1 bytes past i.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
    }
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 AF assembles to
    // 0x2F, below 0x800, and is refused.
    static const unsigned kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF) return 0;  // overlong or too large
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;              // surrogates
    if (codePoint <= 0x9F) return 0;                                       // C1 controls
    return length;
}

}  // namespace

// A high byte that starts no printable sequence is escaped alone, and the scan resumes at the very
// next byte. C2 9B (a C1 control) thus becomes \xc2\x9b.
std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            // Doubling keeps the result unambiguous: a name holding a backslash and an n shows as
            // \\n, a line feed as \n.
            if (c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = PrintableSequence(text, i);
            if (length != 0) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        switch (c) {
            case 0x1B: out += "\\e"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                // Room for the backslash, the x, two digits and the terminating null; c is an
                // unsigned char, so two digits are always enough.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
        ++i;
    }
    return out;
}

}  // namespace qvn
