// SPDX-License-Identifier: MIT
// Base64 with the standard alphabet, as the age format uses it: unpadded in the header, padded
// in the armor. Decoding is strict: only the canonical form of some bytes is accepted.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qv::age {

// The text of n bytes, without padding ("=") when padded is false.
std::string EncodeBase64(const unsigned char* data, std::size_t n, bool padded = false);

// Decodes unpadded base64 and appends the bytes to out. False (out then unspecified) for a
// byte outside the alphabet, a "=", a length of 1 mod 4, or unused bits that are not zero.
bool DecodeBase64(const char* text, std::size_t n, std::vector<unsigned char>& out);

// The same for padded base64: the length is a multiple of 4 and the last group may end in
// "=" or "==" (and nowhere else). Unused bits must be zero here too.
bool DecodePaddedBase64(const char* text, std::size_t n, std::vector<unsigned char>& out);

}  // namespace qv::age
