// SPDX-License-Identifier: MIT
#include "tests/support/Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

// Forks, so that dropped privileges and changes to memory stay in the child and only an exit
// status comes back.
int AsNobody(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return 3;
    if (child == 0) {
        constexpr gid_t kNogroup = 65534;
        constexpr uid_t kNobody = 65534;
        // Groups go first: after setuid the process may no longer change them.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 ||
                                 ::setuid(kNobody) != 0))
            _exit(2);
        // _exit skips the exit handlers and stdio buffers inherited from the parent.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 3;
    return WEXITSTATUS(status);
}

}  // namespace qvtest
