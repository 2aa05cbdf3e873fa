// SPDX-License-Identifier: MIT
#include "platform/gui/ControlsRules.h"

#include <algorithm>

namespace qv::ctl {

// The bounds are sorted first so that both orders share one path: with lower 10 and upper 0, a
// delta of +1 from 4 gives 3.
int UpDownStep(int value, int delta, int lower, int upper, bool wrap) {
    const int low = std::min(lower, upper);
    const int high = std::max(lower, upper);
    if (lower > upper) delta = -delta;  // an inverted range counts up towards lower
    if (value < low) return low;
    if (value > high) return high;
    // Widened so that a step up from INT_MAX cannot overflow.
    const long long next = static_cast<long long>(value) + delta;
    if (next > high) return wrap ? low : high;
    if (next < low) return wrap ? high : low;
    return static_cast<int>(next);
}

namespace {
std::uint16_t Clamp(long long v, std::uint16_t lo, std::uint16_t hi) {
    // std::clamp needs lo <= hi, which an inverted range would break.
    if (hi < lo) std::swap(lo, hi);
    return static_cast<std::uint16_t>(std::clamp<long long>(v, lo, hi));
}
}  // namespace

void ProgressState::SetRange(int newLower, int newUpper) {
    // The cast keeps the low 16 bits: 70000 becomes 4464.
    lower = static_cast<std::uint16_t>(newLower);
    upper = static_cast<std::uint16_t>(newUpper);
    pos = Clamp(pos, lower, upper);
}

int ProgressState::SetPos(int newPos) {
    const int previous = pos;
    pos = Clamp(newPos, lower, upper);
    return previous;
}

int ProgressState::OffsetPos(int delta) {
    const int previous = pos;
    pos = Clamp(static_cast<long long>(pos) + delta, lower, upper);
    return previous;
}

int ProgressState::StepIt() {
    const int previous = pos;
    long long next = static_cast<long long>(pos) + step;
    const long long span = static_cast<long long>(upper) - lower;
    if (span > 0) {
        // With 0..100 and step 10, 95 goes to 105 and then 5; exactly 100 stays.
        if (next > upper) next = lower + (next - lower) % span;
        if (next < lower) next = upper - (lower - next) % span;
    } else {
        // An empty or inverted range has no positive span to divide by, so the position goes to
        // lower.
        next = lower;
    }
    pos = static_cast<std::uint16_t>(next);
    return previous;
}

}  // namespace qv::ctl
