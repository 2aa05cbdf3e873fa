// SPDX-License-Identifier: MIT
// Helpers for the crypto tests: the vector files of tests/data and hexadecimal text.
#pragma once
#include <string>
#include <vector>

namespace qvtest {

using Bytes = std::vector<unsigned char>;

// Path of a file in the test data folder.
std::string DataPath(const std::string& name);

// Whole text of a file; empty when it cannot be read (the caller checks).
std::string ReadText(const std::string& path);

// The tab-separated fields of every line that is neither empty nor a '#' comment.
std::vector<std::vector<std::string>> ReadTable(const std::string& path);

// "0123AB" -> {0x01, 0x23, 0xAB}; throws std::invalid_argument on malformed text.
Bytes FromHex(const std::string& hex);
std::string ToHex(const unsigned char* data, std::size_t size);
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

}  // namespace qvtest
