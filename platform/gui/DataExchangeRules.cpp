// SPDX-License-Identifier: MIT
#include "platform/gui/DataExchangeRules.h"

#include <climits>

namespace qv::ddx {

// Writes value only on success, which UpDownWidget::Pos relies on: it passes its last position in
// and ignores the result.
bool ParseInt(const std::string& text, int& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t firstDigit = i;
    long long magnitude = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checked at each digit so that a long input cannot overflow magnitude. The extra 1 lets
        // 2147483648 through for a negative number; without a minus sign it is refused below.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
        ++i;
    }
    // Refuses empty text, blanks alone and a lone sign.
    if (i == firstDigit) return false;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != n) return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = static_cast<int>(signedValue);
    return true;
}

std::string FormatInt(int value) { return std::to_string(value); }

std::size_t Utf8PrefixLength(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // text[end] is a valid index here because the text is longer than maxBytes. For "aé", three
    // bytes, and a limit of 2, end steps from 2 to 1 and only "a" is kept.
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

std::string IntegerExpectedMessage() { return "Please enter a whole number."; }

std::string OutOfRangeMessage(int lower, int upper) {
    return "Please enter a number from " + FormatInt(lower) + " to " + FormatInt(upper) + ".";
}

std::string TooLongMessage(int maxBytes) {
    return "Please enter no more than " + FormatInt(maxBytes) +
           " bytes of text (a letter outside plain ASCII takes two bytes or more).";
}

}  // namespace qv::ddx
