// SPDX-License-Identifier: MIT
#include "container/ContainerName.h"

#include <cstring>

#include "container/QvnFormat.h"

namespace qv {

std::size_t ContainerSuffixLength(const std::string& name) {
    for (const char* suffix : {qvn::kSuffix, kAgeSuffix}) {
        const std::size_t n = std::strlen(suffix);
        // The size test comes first, since name.size() - n would wrap round for a name shorter
        // than the suffix.
        if (name.size() >= n && name.compare(name.size() - n, n, suffix) == 0) return n;
    }
    return 0;
}

bool TakenFromFolder(Direction direction, const std::string& name) {
    const std::size_t suffix = ContainerSuffixLength(name);
    if (direction == Direction::Encrypt) return suffix == 0;
    // A file named just ".age" has suffix 4 and size 4, so neither direction takes it.
    return suffix != 0 && name.size() > suffix;
}

}  // namespace qv
