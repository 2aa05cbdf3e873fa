// SPDX-License-Identifier: MIT
// The text form on its own: written and read back a piece at a time in any steps (the same text
// and the same verdict as all at once), and the whitespace rule at its bound, before the BEGIN
// line and after the END line. (The rules of its lines: the table of AgeBadFiles.cpp.)
#include <gtest/gtest.h>

#include "AgeTestSupport.h"
#include "container/age/AgeArmor.h"

namespace qv::age {
namespace {

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string Write(const std::string& binary, std::size_t step) {
    ArmorWriter writer;
    std::string text;
    for (std::size_t at = 0; at < binary.size(); at += step)
        writer.Add(Bytes(binary) + at, std::min(step, binary.size() - at), text);
    writer.End(text);
    return text;
}

// The bytes the text holds, read in steps; false when it breaks a rule.
bool Read(const std::string& text, std::size_t step, std::string& binary) {
    ArmorReader reader;
    std::vector<unsigned char> out;
    bool sound = true;
    for (std::size_t at = 0; at < text.size() && sound; at += step)
        sound = reader.Add(Bytes(text) + at, std::min(step, text.size() - at), out);
    sound = sound && reader.End();
    binary.assign(out.begin(), out.end());
    return sound && reader.done();
}

TEST(AgeArmor, WrittenAndReadInAnyStepsAsWhole) {
    for (const std::size_t size : {1u, 47u, 48u, 49u, 1000u, 70000u}) {
        const std::string binary = test::Plaintext(size);
        const std::string whole = Write(binary, SIZE_MAX);
        EXPECT_EQ(whole, test::Armored(binary));
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{48}, std::size_t{4096}, SIZE_MAX}) {
            SCOPED_TRACE(testing::Message() << size << " in steps of " << step);
            EXPECT_EQ(Write(binary, step), whole);
            std::string back;
            ASSERT_TRUE(Read(whole, step, back));
            EXPECT_TRUE(back == binary);
        }
    }
}

TEST(AgeArmor, AtMostTheRulesWhitespaceAroundIt) {
    const std::string text = test::Armored("some bytes");
    struct Row {
        std::string file;
        bool sound;
    };
    const Row rows[] = {
        {std::string(kMaxSpace, ' ') + text, true},
        {std::string(kMaxSpace + 1, ' ') + text, false},
        {text + std::string(kMaxSpace, '\n'), true},
        {text + std::string(kMaxSpace + 1, '\n'), false},
        {text + " \t\r\n", true},
        {text.substr(0, text.size() - 1), true},  // (the END line without its LF)
        {text + "x", false},
    };
    for (const Row& row : rows) {
        for (const std::size_t step : {std::size_t{1}, std::size_t{100}, SIZE_MAX}) {
            SCOPED_TRACE(testing::Message() << row.file.size() << " bytes in steps of " << step);
            std::string back;
            EXPECT_EQ(Read(row.file, step, back), row.sound);
            if (row.sound) {
                EXPECT_EQ(back, "some bytes");
            }
        }
    }
    const std::string space(kMaxSpace + 5, ' ');
    EXPECT_EQ(CountSpace(Bytes(space), space.size(), 0), kMaxSpace + 1);
    EXPECT_EQ(CountSpace(Bytes(space), space.size(), kMaxSpace), 1u);
    EXPECT_EQ(CountSpace(Bytes(space), 3, 0), 3u);
}

}  // namespace
}  // namespace qv::age
