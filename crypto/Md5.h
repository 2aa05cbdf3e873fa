// SPDX-License-Identifier: MIT
// MD5 (RFC 1321) over a caller-owned context; nothing is allocated.
#pragma once
#include <cstdint>

struct Md5Context {
    std::uint32_t chain[4];     // A, B, C, D
    std::uint32_t bitCount[2];  // input length in bits, low word first
    unsigned char input[64];    // bytes not yet compressed
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* bytes, std::uint32_t length);
void Md5Final(unsigned char digest[16], Md5Context* context);
void Md5Transform(std::uint32_t chain[4], const std::uint32_t block[16]);
