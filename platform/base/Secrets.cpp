#include "platform/base/Secrets.h"

#include <sys/mman.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace qv {

void MakeUndumpable() {
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
}

bool KeepInMemory(const void* data, std::size_t size) {
    return data != nullptr && size != 0 && ::mlock(data, size) == 0;
}

}  // namespace qv
