// SPDX-License-Identifier: MIT
// The arithmetic of the up-down and progress controls, as plain functions.
#pragma once
#include <cstdint>

namespace qv::ctl {

// The value an up-down control moves to from value by delta (+1 up, -1 down) within
// lower..upper (either order of the bounds is a valid range; lower is the "down" end). With wrap
// a step past one end lands on the other; without, it stays at the end. A value outside the
// range moves to the nearer end first.
int UpDownStep(int value, int delta, int lower, int upper, bool wrap);

// The progress bar's own state: a 16-bit range and position, as the bar control keeps them.
struct ProgressState {
    std::uint16_t lower = 0;
    std::uint16_t upper = 100;
    std::uint16_t pos = 0;
    int step = 10;

    void SetRange(int newLower, int newUpper);  // each bound kept in 16 bits; pos clamped
    int SetPos(int newPos);                     // clamped to the range; returns the previous
    int OffsetPos(int delta);                   // clamped to the range; returns the previous
    int StepIt();                               // past the upper bound it starts over; returns the previous
};

}  // namespace qv::ctl
