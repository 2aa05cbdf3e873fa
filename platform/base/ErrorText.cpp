// SPDX-License-Identifier: MIT
#include "platform/base/ErrorText.h"

#include <climits>
#include <cstring>

namespace qv {

std::string ErrorText(long osError) {
    // Out-of-range numbers become INT_MIN, which strerror reports as an unknown error.
    const int number = (osError < INT_MIN || osError > INT_MAX) ? INT_MIN : static_cast<int>(osError);
    return std::strerror(number);
}

}  // namespace qv
