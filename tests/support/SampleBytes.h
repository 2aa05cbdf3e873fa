// SPDX-License-Identifier: MIT
// Deterministic bytes that are not all alike, for test files and buffers: the same size and
// variant always give the same bytes, other variants other bytes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace qvtest {

std::vector<unsigned char> SampleBytes(std::size_t size, unsigned variant = 1);
// The same bytes as a string.
std::string SampleText(std::size_t size, unsigned variant = 1);

}  // namespace qvtest
