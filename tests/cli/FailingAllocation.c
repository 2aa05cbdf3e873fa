// SPDX-License-Identifier: MIT
// Preloaded into qvn by its tests: the allocation of QV_FAIL_ALLOCATION (0: the first) among
// those of at least 64 KiB (the engine's buffers) fails, as it does when memory runs out; the
// file QV_FAIL_SEEN is made when it does.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);

static atomic_long g_large;

void* malloc(size_t size) {
    static long failAt = -2;
    if (failAt == -2) {
        const char* at = getenv("QV_FAIL_ALLOCATION");
        failAt = at != NULL ? atol(at) : -1;
    }
    if (failAt >= 0 && size >= 64 * 1024 && atomic_fetch_add(&g_large, 1) == failAt) {
        const char* seen = getenv("QV_FAIL_SEEN");
        const int fd = seen != NULL ? open(seen, O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
        if (fd >= 0) close(fd);
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}
