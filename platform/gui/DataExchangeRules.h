// SPDX-License-Identifier: MIT
// The conversion and validation rules of the dialog data exchange, as plain functions: what a
// dialog field may hold, how its text becomes a number, and the texts shown when it is refused.
#pragma once
#include <cstddef>
#include <string>

namespace qv::ddx {

// A decimal integer as a dialog field holds it: optional blanks, an optional sign, at least one
// digit, optional blanks, nothing else, and within the range of int. False otherwise (value is
// then left unchanged).
bool ParseInt(const std::string& text, int& value);

// The decimal text of value, without separators.
std::string FormatInt(int value);

// The length in bytes of the longest prefix of the UTF-8 text that holds at most maxBytes bytes
// and does not end inside a character.
std::size_t Utf8PrefixLength(const std::string& text, std::size_t maxBytes);

// The texts of the refusals.
std::string IntegerExpectedMessage();
std::string OutOfRangeMessage(int lower, int upper);
std::string TooLongMessage(int maxBytes);

}  // namespace qv::ddx
