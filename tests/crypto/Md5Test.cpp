// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "TestData.h"
#include "crypto/Md5.h"

namespace {

using qvtest::Bytes;

std::string Digest(const Bytes& input, bool byteByByte) {
    Md5Context context;
    Md5Init(&context);
    if (byteByByte) {
        for (unsigned char b : input) Md5Update(&context, &b, 1);
    } else {
        Md5Update(&context, input.data(), static_cast<std::uint32_t>(input.size()));
    }
    unsigned char digest[16];
    Md5Final(digest, &context);
    return qvtest::ToHex(digest, sizeof digest);
}

// The RFC 1321 suite and the inputs around the padding boundaries, absorbed in one call, byte by
// byte, and split in two at every position.
TEST(Md5, VectorsWholeByteByByteAndSplit) {
    const auto rows = qvtest::ReadTable(qvtest::DataPath("md5.tsv"));
    ASSERT_EQ(rows.size(), 15u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0]);
        const Bytes input = qvtest::FromHex(row[1]);
        EXPECT_EQ(Digest(input, false), row[2]);
        EXPECT_EQ(Digest(input, true), row[2]);
        for (std::size_t cut = 0; cut <= input.size() && input.size() <= 130; ++cut) {
            Md5Context context;
            Md5Init(&context);
            Md5Update(&context, input.data(), static_cast<std::uint32_t>(cut));
            Md5Update(&context, input.data() + cut, static_cast<std::uint32_t>(input.size() - cut));
            unsigned char digest[16];
            Md5Final(digest, &context);
            ASSERT_EQ(qvtest::ToHex(digest, 16), row[2]) << "cut at " << cut;
        }
    }
}

// The bit count is 64 bits wide: the low word carries into the high word.
TEST(Md5, BitCountCarriesIntoHighWord) {
    Md5Context context;
    Md5Init(&context);
    context.bitCount[0] = 0xFFFFFE00u;  // a whole number of blocks, none held
    const unsigned char block[64] = {};
    Md5Update(&context, block, 64);
    EXPECT_EQ(context.bitCount[0], 0u);
    EXPECT_EQ(context.bitCount[1], 1u);
}

}  // namespace
