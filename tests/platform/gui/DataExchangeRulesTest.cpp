// SPDX-License-Identifier: MIT
// The plain rules behind the dialog controls: field conversions, byte limits, up-down steps and
// the progress bar's position.
#include "platform/gui/ControlsRules.h"
#include "platform/gui/DataExchangeRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(DataExchangeRules, ParseInt) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"1", true, 1},        {"15", true, 15},      {" 7 ", true, 7},   {"-3", true, -3},
        {"+4", true, 4},       {"0", true, 0},        {"16", true, 16},   {"", false, 0},
        {"   ", false, 0},     {"abc", false, 0},     {"1a", false, 0},   {"a1", false, 0},
        {"1 2", false, 0},     {"-", false, 0},       {"1.5", false, 0},  {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},               {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int value = 12345;
        EXPECT_EQ(qv::ddx::ParseInt(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(DataExchangeRules, Utf8PrefixNeverCutsACharacter) {
    const std::string ascii(60, 'a');
    EXPECT_EQ(qv::ddx::Utf8PrefixLength(ascii, 56), 56u);
    EXPECT_EQ(qv::ddx::Utf8PrefixLength("short", 56), 5u);
    // 28 two-byte letters fill 56 bytes exactly; one more does not fit.
    std::string umlauts;
    for (int i = 0; i < 29; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(qv::ddx::Utf8PrefixLength(umlauts, 56), 56u);
    EXPECT_EQ(qv::ddx::Utf8PrefixLength(umlauts, 55), 54u);
    // A four-byte character straddling the limit is left out whole.
    EXPECT_EQ(qv::ddx::Utf8PrefixLength("abc\xF0\x9F\x94\x91", 5), 3u);
}

TEST(ControlsRules, UpDownStepWithAndWithoutWrap) {
    using qv::ctl::UpDownStep;
    EXPECT_EQ(UpDownStep(15, +1, 1, 15, true), 1);
    EXPECT_EQ(UpDownStep(1, -1, 1, 15, true), 15);
    EXPECT_EQ(UpDownStep(15, +1, 1, 15, false), 15);
    EXPECT_EQ(UpDownStep(1, -1, 1, 15, false), 1);
    EXPECT_EQ(UpDownStep(7, +1, 1, 15, false), 8);
    EXPECT_EQ(UpDownStep(7, -1, 1, 15, true), 6);
    EXPECT_EQ(UpDownStep(40, +1, 1, 15, true), 15);  // outside: to the nearer end first
    EXPECT_EQ(UpDownStep(0, -1, 1, 15, false), 1);
}

TEST(ControlsRules, ProgressBarKeepsSixteenBitsAndStartsOverPastTheEnd) {
    qv::ctl::ProgressState bar;
    bar.SetRange(0, 3);
    bar.step = 1;
    EXPECT_EQ(bar.StepIt(), 0);
    EXPECT_EQ(bar.StepIt(), 1);
    EXPECT_EQ(bar.StepIt(), 2);
    EXPECT_EQ(bar.pos, 3);
    EXPECT_EQ(bar.StepIt(), 3);
    EXPECT_EQ(bar.pos, 1);  // started over
    EXPECT_EQ(bar.SetPos(500), 1);
    EXPECT_EQ(bar.pos, 3);  // clamped
    EXPECT_EQ(bar.OffsetPos(-10), 3);
    EXPECT_EQ(bar.pos, 0);
    bar.SetRange(0, 70000);  // kept in 16 bits, as the bar control does
    EXPECT_EQ(bar.upper, 70000 - 65536);
}

}  // namespace
