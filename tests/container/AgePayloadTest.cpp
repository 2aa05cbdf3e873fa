// SPDX-License-Identifier: MIT
// The payload's chunks on their own: each opens only at its counter and with its flag, and one
// that does not tells why (cut short, something after the last, damage, an empty last chunk
// after others). (Files of many chunks: AgeCodecTest, AgeEngineTest.)
#include <gtest/gtest.h>

#include "AgeTestSupport.h"
#include "container/age/AgePayload.h"

namespace qv::age {
namespace {

TEST(AgePayload, AChunkOpensOnlyAtItsCounterWithItsFlag) {
    SecretBytes key(kKeyBytes);
    key.data()[0] = 7;
    const std::string plain = test::Plaintext(1000);
    struct Row {
        const char* name;
        std::size_t bytes;
        std::uint64_t sealedAt, openedAt;
        bool sealedLast, openedLast;
        bool damage;
        Error error;
    };
    const Row rows[] = {
        {"sound middle chunk", 1000, 3, 3, false, false, false, Error::None},
        {"sound last chunk", 1000, 3, 3, true, true, false, Error::None},
        {"sound empty chunk alone", 0, 0, 0, true, true, false, Error::None},
        {"empty last chunk after others", 0, 1, 1, true, true, false, Error::Payload},
        {"cut after a middle chunk", 1000, 2, 2, false, true, false, Error::Truncated},
        {"a chunk after the last", 1000, 2, 2, true, false, false, Error::TrailingData},
        {"another counter", 1000, 2, 3, false, false, false, Error::Payload},
        {"damaged", 1000, 2, 2, false, false, true, Error::Payload},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<unsigned char> sealed(row.bytes + kTagBytes), opened(row.bytes + 1);
        ASSERT_TRUE(SealChunk(key, row.sealedAt, row.sealedLast, reinterpret_cast<const unsigned char*>(plain.data()),
                              row.bytes, sealed.data()));
        if (row.damage) sealed[10] ^= 1;
        EXPECT_EQ(OpenChunk(key, row.openedAt, row.openedLast, sealed.data(), sealed.size(), opened.data()),
                  row.error);
        if (row.error == Error::None) {
            EXPECT_EQ(std::string(opened.begin(), opened.begin() + row.bytes), plain.substr(0, row.bytes));
        }
    }
    unsigned char out[16];
    EXPECT_EQ(OpenChunk(key, 0, true, out, 15, out), Error::Payload);  // shorter than a tag
}

}  // namespace
}  // namespace qv::age
