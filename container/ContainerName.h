// SPDX-License-Identifier: MIT
// The names of containers: a container is named after its plain file with its format's suffix,
// and the suffix is all that tells a container by its name (case counts).
#pragma once
#include <cstddef>
#include <string>

#include "container/Direction.h"

namespace qv {

constexpr char kAgeSuffix[] = ".age";  // the age format's (.qvn's is qvn::kSuffix)

// The length of the container's suffix that name ends in (.qvn or .age), or 0.
std::size_t ContainerSuffixLength(const std::string& name);

// Whether a command takes the regular file of this name from a folder it walks, by the name
// alone: encrypting, every name that does not end in a container's suffix (a container is not
// encrypted again); decrypting, every name that does and is more than the suffix (else the
// plain file would have no name). The same for every front end and every walk.
bool TakenFromFolder(Direction direction, const std::string& name);

}  // namespace qv
