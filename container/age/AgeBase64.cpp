// SPDX-License-Identifier: MIT
#include "container/age/AgeBase64.h"

namespace qv::age {
namespace {

// Turns bytes into base64 text and back, keeping no state between calls. The encoder indexes this
// table with 6-bit values and the decoder goes back through ValueOf, so its ranges must match the
// table's order. The padded decoder strips the padding and leaves the rest to the unpadded one.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(const unsigned char* data, std::size_t n, bool padded) {
    std::string text;
    text.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text += kAlphabet[v >> 18];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    const std::size_t rest = n - i;
    if (rest == 0) return text;
    const unsigned v = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    text += kAlphabet[v >> 18];
    text += kAlphabet[(v >> 12) & 63];
    if (rest == 2) text += kAlphabet[(v >> 6) & 63];
    // One byte left over gives two characters and "==", two bytes give three and "=".
    if (padded) text.append(3 - rest, '=');
    return text;
}

bool DecodeBase64(const char* text, std::size_t n, std::vector<unsigned char>& out) {
    // A last group of 2 or 3 characters holds one or two bytes; a single character has only 6
    // bits, too few for one.
    if (n % 4 == 1) return false;
    unsigned bits = 0;
    int held = 0;  // bits held in `bits`
    for (std::size_t i = 0; i < n; ++i) {
        const int v = ValueOf(static_cast<unsigned char>(text[i]));
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<unsigned>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<unsigned char>(bits >> held));
            // Bits already given out are dropped, so at most 12 are ever held and the final check
            // sees only the leftovers.
            bits &= (1u << held) - 1;
        }
    }
    return bits == 0;  // the bits left over (2 or 4) must be zero
}

bool DecodePaddedBase64(const char* text, std::size_t n, std::vector<unsigned char>& out) {
    if (n % 4 != 0) return false;
    std::size_t pad = 0;
    while (pad < 2 && pad < n && text[n - 1 - pad] == '=') ++pad;
    return DecodeBase64(text, n - pad, out);  // any other "=" is outside the alphabet
}

}  // namespace qv::age
