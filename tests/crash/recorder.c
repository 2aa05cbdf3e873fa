// SPDX-License-Identifier: MIT
// The recorder: an LD_PRELOAD library that logs, for the files below one folder, every call that
// decides what a power cut leaves (creating, writing, truncating, syncing, linking, renaming,
// removing, closing; reads too, so that a failure can be injected there), in the order they
// happened, and that can make one of them fail.
//
//   QV_REC_LOG=FILE   the log: one line a call, tab-separated key=value fields (see End); its
//                     kinds: open (every variant, creat too), read, pread, write, pwrite, writev,
//                     pwritev (pwritev2 too), ftruncate, fallocate, fsync, fdatasync, syncfs,
//                     sync, link (linkat), rename (renameat, renameat2), unlink (unlinkat,
//                     rmdir), mkdir (mkdirat), close
//   QV_REC_DATA=FILE  the bytes of every write, one after the other (a write's data= is where
//                     its bytes begin), so that any state of the files can be rebuilt
//   QV_REC_ROOT=DIR   only what lies below DIR (an absolute path) is logged
//   QV_REC_FAIL=KIND|LABEL|N|ERRNO  the N-th call of that kind on that file (as the log names
//                     them: kind=, label=, n=) fails with ERRNO instead of being made; a close
//                     still closes, as Linux does whatever close returns
//
// Calls are made one at a time under one lock, so the log's order is the order the file system
// saw them in, whichever thread made them. A descriptor's file is looked up in /proc/self/fd at
// each call, which follows dup and fcntl(F_DUPFD) with nothing to track. A file made without a
// name (O_TMPFILE) is labelled "FOLDER/#tmp", the random part of a hidden name is "*".
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&name))RealSymbol(#name))

static void* RealSymbol(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        static const char msg[] = "recorder: a libc function is missing\n";
        syscall(SYS_write, 2, msg, sizeof msg - 1);
        abort();
    }
    return f;
}

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_log = -1, g_data = -1;
static char g_root[PATH_MAX];
static size_t g_rootLength;
static unsigned long g_seq;
static long long g_dataEnd;
static struct {
    char kind[16], label[PATH_MAX];
    long n;
    int error;
} g_fail;

// How many calls of each kind on each label were seen: a call's n= is its place among them.
#define MAX_KEYS 1024
static struct {
    char kind[16];
    char label[512];
    long count;
} g_keys[MAX_KEYS];
static int g_keyCount;

static void Init(void) {
    const char* log = getenv("QV_REC_LOG");
    const char* data = getenv("QV_REC_DATA");
    const char* root = getenv("QV_REC_ROOT");
    if (log == NULL || root == NULL || strlen(root) >= sizeof g_root) return;
    strcpy(g_root, root);
    g_rootLength = strlen(g_root);
    while (g_rootLength > 1 && g_root[g_rootLength - 1] == '/') g_root[--g_rootLength] = '\0';
    g_log = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (data != NULL)
        g_data = (int)syscall(SYS_openat, AT_FDCWD, data, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char* fail = getenv("QV_REC_FAIL");
    if (fail != NULL && sscanf(fail, "%15[^|]|%4095[^|]|%ld|%d", g_fail.kind, g_fail.label, &g_fail.n,
                               &g_fail.error) != 4)
        g_fail.n = 0;
}

static int Active(void) {
    pthread_once(&g_once, Init);
    return g_log >= 0;
}

// ---- Paths -------------------------------------------------------------------------------

static int PathOfFd(int fd, char* out) {
    char link[64];
    if (fd == AT_FDCWD) return getcwd(out, PATH_MAX) != NULL;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, PATH_MAX - 1);
    if (n < 0) return 0;
    out[n] = '\0';
    const size_t length = (size_t)n;
    static const char deleted[] = " (deleted)";
    if (length > sizeof deleted - 1 && strcmp(out + length - (sizeof deleted - 1), deleted) == 0)
        out[length - (sizeof deleted - 1)] = '\0';
    return out[0] == '/';
}

// dirfd and path as one absolute path (not resolved further: the tests name plain paths).
static int FullPath(int dirfd, const char* path, char* out) {
    if (path[0] == '/') {
        snprintf(out, PATH_MAX, "%s", path);
        return 1;
    }
    char dir[PATH_MAX];
    if (!PathOfFd(dirfd, dir)) return 0;
    const int n = path[0] == '\0' ? snprintf(out, PATH_MAX, "%s", dir) : snprintf(out, PATH_MAX, "%s/%s", dir, path);
    return n > 0 && n < PATH_MAX;
}

static int UnderRoot(const char* path) {
    return strncmp(path, g_root, g_rootLength) == 0 &&
           (path[g_rootLength] == '/' || path[g_rootLength] == '\0');
}

// The path below the root, with the parts that differ from run to run made fixed.
static void Label(const char* path, char* out) {
    const char* rel = path[g_rootLength] == '/' ? path + g_rootLength + 1 : ".";
    snprintf(out, PATH_MAX, "%s", rel);
    char* base = strrchr(out, '/');
    base = base ? base + 1 : out;
    if (base[0] == '#' && strspn(base + 1, "0123456789") == strlen(base + 1)) strcpy(base, "#tmp");
    char* marker = strstr(base, ".incomplete-");
    if (marker != NULL) strcpy(marker + strlen(".incomplete-"), "*");
}

static void Escaped(const char* in, char* out, size_t size) {
    size_t o = 0;
    for (; *in != '\0' && o + 4 < size; ++in) {
        const unsigned char c = (unsigned char)*in;
        if (c <= ' ' || c == '%' || c == '=' || c >= 0x7f)
            o += (size_t)snprintf(out + o, size - o, "%%%02X", c);
        else
            out[o++] = (char)c;
    }
    out[o] = '\0';
}

// ---- The record of one call ----------------------------------------------------------------

typedef struct {
    const char* kind;
    char label[PATH_MAX];
    char fields[2 * PATH_MAX + 512];
    size_t used;
    long n;
} Call;

static void Field(Call* c, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (c->used < sizeof c->fields) {
        c->fields[c->used++] = '\t';
        const int n = vsnprintf(c->fields + c->used, sizeof c->fields - c->used, format, args);
        if (n > 0) c->used += (size_t)n;
        if (c->used >= sizeof c->fields) c->used = sizeof c->fields - 1;  // cut short
    }
    va_end(args);
}

static void PathField(Call* c, const char* key, const char* path) {
    char text[3 * PATH_MAX];
    Escaped(path, text, sizeof text);
    Field(c, "%s=%s", key, text);
}

// Starts the record of a call on path (absolute); false when the path is not below the root.
static int Begin(Call* c, const char* kind, const char* path) {
    if (!UnderRoot(path)) return 0;
    c->kind = kind;
    c->used = 0;
    Label(path, c->label);
    int i = 0;
    while (i < g_keyCount && (strcmp(g_keys[i].kind, kind) != 0 ||
                              strncmp(g_keys[i].label, c->label, sizeof g_keys[i].label - 1) != 0))
        ++i;
    if (i == g_keyCount && g_keyCount < MAX_KEYS) {
        snprintf(g_keys[i].kind, sizeof g_keys[i].kind, "%s", kind);
        snprintf(g_keys[i].label, sizeof g_keys[i].label, "%.511s", c->label);
        ++g_keyCount;
    }
    c->n = i < MAX_KEYS ? ++g_keys[i].count : 0;
    return 1;
}

// A descriptor's call: its file is below the root and is a regular file or a folder.
static int BeginFd(Call* c, const char* kind, int fd) {
    char path[PATH_MAX];
    struct stat st;
    if (!PathOfFd(fd, path) || fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return 0;
    if (!Begin(c, kind, path)) return 0;
    Field(c, "ino=%llu", (unsigned long long)st.st_ino);
    Field(c, "dir=%d", S_ISDIR(st.st_mode) ? 1 : 0);
    PathField(c, "path", path);
    return 1;
}

// True when this call is the one to fail: errno is set, and nothing is to be done.
static int Injected(Call* c) {
    if (g_fail.n <= 0 || c->n != g_fail.n || strcmp(c->kind, g_fail.kind) != 0 ||
        strcmp(c->label, g_fail.label) != 0)
        return 0;
    Field(c, "injected=1");
    errno = g_fail.error;
    return 1;
}

static void End(Call* c, long long result, int error) {
    char label[3 * PATH_MAX];
    Escaped(c->label, label, sizeof label);
    char head[3 * PATH_MAX + 128];
    const int h = snprintf(head, sizeof head, "seq=%lu\ttid=%ld\tkind=%s\tlabel=%s\tn=%ld\tret=%lld\terr=%d", ++g_seq,
                           (long)syscall(SYS_gettid), c->kind, label, c->n, result, result < 0 ? error : 0);
    struct iovec parts[3] = {{head, (size_t)h}, {c->fields, c->used}, {"\n", 1}};
    (void)syscall(SYS_writev, g_log, parts, 3);
}

// The bytes a write gave the file, kept for the rebuilding of states.
static void KeepData(Call* c, const struct iovec* iov, int count, ssize_t written) {
    Field(c, "data=%lld", g_dataEnd);
    size_t left = written > 0 ? (size_t)written : 0;
    for (int i = 0; i < count && left > 0; ++i) {
        const size_t n = iov[i].iov_len < left ? iov[i].iov_len : left;
        if (g_data >= 0) (void)syscall(SYS_write, g_data, iov[i].iov_base, n);
        g_dataEnd += (long long)n;
        left -= n;
    }
}

static void Lock(void) { pthread_mutex_lock(&g_lock); }
static void Unlock(void) { pthread_mutex_unlock(&g_lock); }

// ---- Opening -----------------------------------------------------------------------------

// An entry's folder and name: the folder's inode and the last part of the path.
static void EntryFields(Call* c, const char* prefix, const char* full) {
    char parent[PATH_MAX];
    snprintf(parent, sizeof parent, "%s", full);
    char* slash = strrchr(parent, '/');
    if (slash == parent) slash[1] = '\0'; else *slash = '\0';
    struct stat p;
    char key[32];
    snprintf(key, sizeof key, "%sparent=%%llu", prefix);
    if (stat(parent, &p) == 0) Field(c, key, (unsigned long long)p.st_ino);
    snprintf(key, sizeof key, "%sname", prefix);
    PathField(c, key, strrchr(full, '/') + 1);
}

static int OpenAt(int dirfd, const char* path, int flags, mode_t mode) {
    int (*real)(int, const char*, int, ...) = REAL(openat);
    if (!Active()) return real(dirfd, path, flags, mode);
    char full[PATH_MAX];
    Call c;
    const int tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    Lock();
    int known = FullPath(dirfd, path, full);
    if (known && tmpfile) {
        // Named as the file it makes: FOLDER/#tmp.
        const size_t length = strlen(full);
        if (length >= 2 && strcmp(full + length - 2, "/.") == 0) full[length - 2] = '\0';
        known = strlen(full) + 3 < sizeof full;
        if (known) strcat(full, "/#0");
    }
    if (!known || !Begin(&c, "open", full)) {
        Unlock();
        return real(dirfd, path, flags, mode);
    }
    struct stat before;
    const int existed = fstatat(dirfd, path, &before, AT_SYMLINK_NOFOLLOW) == 0;
    PathField(&c, "path", full);
    Field(&c, "flags=%#x", flags);
    Field(&c, "tmpfile=%d", tmpfile);
    int fd = -1, error = 0;
    if (Injected(&c)) {
        error = errno;
    } else {
        fd = real(dirfd, path, flags, mode);
        error = errno;
    }
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        Field(&c, "ino=%llu", (unsigned long long)st.st_ino);
        Field(&c, "isdir=%d", S_ISDIR(st.st_mode) ? 1 : 0);
        Field(&c, "created=%d", tmpfile || ((flags & O_CREAT) && !existed));
        struct stat p;
        if (!tmpfile)
            EntryFields(&c, "", full);
        else if (fstatat(dirfd, path, &p, 0) == 0)
            Field(&c, "parent=%llu", (unsigned long long)p.st_ino);
    }
    End(&c, fd, error);
    Unlock();
    errno = error;
    return fd;
}

static mode_t ModeArg(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArg(flags, args);
    va_end(args);
    return OpenAt(dirfd, path, flags, mode);
}
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArg(flags, args);
    va_end(args);
    return OpenAt(AT_FDCWD, path, flags, mode);
}
// off_t is 64 bits here: each 64-bit name is the same function as the plain one.
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int __open_2(const char* path, int flags) { return OpenAt(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));
int __openat_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) __attribute__((alias("__openat_2")));
int creat(const char* path, mode_t mode) {
    return OpenAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) __attribute__((alias("creat")));

// ---- Descriptors: reads, writes, sizes, syncs, close ---------------------------------------

// Before a descriptor's call: false when it is not recorded. Else the lock is held until Leave,
// and *fails tells that the call is not to be made. offset: -1 for the descriptor's position;
// iov: the buffers of a read or a write (NULL: neither).
static int Enter(Call* c, const char* kind, int fd, long long offset, const struct iovec* iov, int count,
                 int* fails) {
    if (!Active()) return 0;
    Lock();
    if (!BeginFd(c, kind, fd)) {
        Unlock();
        return 0;
    }
    if (iov != NULL) {
        size_t length = 0;
        for (int i = 0; i < count; ++i) length += iov[i].iov_len;
        Field(c, "off=%lld", offset >= 0 ? offset : (long long)lseek(fd, 0, SEEK_CUR));
        Field(c, "len=%zu", length);
    }
    *fails = Injected(c);
    return 1;
}

// After it: the record written (with the bytes of a write: written), the lock given up.
static long long Leave(Call* c, int fails, long long result, const struct iovec* written, int count) {
    const int error = fails ? g_fail.error : errno;
    if (written != NULL && result > 0) KeepData(c, written, count, (ssize_t)result);
    End(c, result, error);
    Unlock();
    errno = error;
    return result;
}

// A descriptor's call, recorded; call is made unless it is the one to fail.
#define RECORD_FD(kind, fd, offset, iov, count, written, call)                          \
    do {                                                                                \
        Call c;                                                                         \
        int fails = 0;                                                                  \
        if (!Enter(&c, kind, fd, offset, iov, count, &fails)) return call;              \
        return (__typeof__(call))Leave(&c, fails, fails ? -1 : (long long)(call), written, count); \
    } while (0)

ssize_t write(int fd, const void* buffer, size_t length) {
    const struct iovec iov = {(void*)buffer, length};
    RECORD_FD("write", fd, -1, &iov, 1, &iov, REAL(write)(fd, buffer, length));
}
ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    const struct iovec iov = {(void*)buffer, length};
    RECORD_FD("pwrite", fd, offset, &iov, 1, &iov, REAL(pwrite)(fd, buffer, length, offset));
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
    RECORD_FD("writev", fd, -1, iov, count, iov, REAL(writev)(fd, iov, count));
}
ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
    RECORD_FD("pwritev", fd, offset, iov, count, iov, REAL(pwritev2)(fd, iov, count, offset, flags));
}
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) { return pwritev2(fd, iov, count, offset, 0); }
ssize_t read(int fd, void* buffer, size_t length) {
    const struct iovec iov = {buffer, length};
    RECORD_FD("read", fd, -1, &iov, 1, NULL, REAL(read)(fd, buffer, length));
}
ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
    const struct iovec iov = {buffer, length};
    RECORD_FD("pread", fd, offset, &iov, 1, NULL, REAL(pread)(fd, buffer, length, offset));
}
int fsync(int fd) { RECORD_FD("fsync", fd, 0, NULL, 0, NULL, REAL(fsync)(fd)); }
int fdatasync(int fd) { RECORD_FD("fdatasync", fd, 0, NULL, 0, NULL, REAL(fdatasync)(fd)); }
int syncfs(int fd) { RECORD_FD("syncfs", fd, 0, NULL, 0, NULL, REAL(syncfs)(fd)); }

int ftruncate(int fd, off_t length) {
    Call c;
    int fails = 0;
    if (!Enter(&c, "ftruncate", fd, 0, NULL, 0, &fails)) return REAL(ftruncate)(fd, length);
    Field(&c, "size=%lld", (long long)length);
    return (int)Leave(&c, fails, fails ? -1 : REAL(ftruncate)(fd, length), NULL, 0);
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
    Call c;
    int fails = 0;
    if (!Enter(&c, "fallocate", fd, 0, NULL, 0, &fails)) return REAL(fallocate)(fd, mode, offset, length);
    Field(&c, "mode=%d\tat=%lld\tsize=%lld", mode, (long long)offset, (long long)length);
    return (int)Leave(&c, fails, fails ? -1 : REAL(fallocate)(fd, mode, offset, length), NULL, 0);
}
int close(int fd) {
    Call c;
    int fails = 0;
    if (!Enter(&c, "close", fd, 0, NULL, 0, &fails)) return REAL(close)(fd);
    if (fails) (void)REAL(close)(fd);  // the descriptor goes all the same
    return (int)Leave(&c, fails, fails ? -1 : REAL(close)(fd), NULL, 0);
}

// off_t is 64 bits here: each 64-bit name is the same function as the plain one.
ssize_t pwrite64(int fd, const void* buffer, size_t length, off_t offset) __attribute__((alias("pwrite")));
ssize_t pwritev64(int fd, const struct iovec* iov, int count, off_t offset) __attribute__((alias("pwritev")));
ssize_t pwritev64v2(int fd, const struct iovec* iov, int count, off_t offset, int flags)
    __attribute__((alias("pwritev2")));
ssize_t pread64(int fd, void* buffer, size_t length, off_t offset) __attribute__((alias("pread")));
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));
int fallocate64(int fd, int mode, off_t offset, off_t length) __attribute__((alias("fallocate")));

void sync(void) {
    Call c;
    const int active = Active();
    if (active) Lock();
    const int recorded = active && Begin(&c, "sync", g_root);
    REAL(sync)();
    if (recorded) End(&c, 0, 0);
    if (active) Unlock();
}

// ---- Names: link, rename, unlink, mkdir ----------------------------------------------------

// Before a call on the name newPath (from oldPath, when not NULL, whose inode is looked up with
// lookFlags): as Enter.
static int EnterName(Call* c, const char* kind, int oldDir, const char* oldPath, int lookFlags, int newDir,
                     const char* newPath, int* fails) {
    if (!Active()) return 0;
    char full[PATH_MAX], oldFull[PATH_MAX];
    Lock();
    if (!FullPath(newDir, newPath, full) || !Begin(c, kind, full)) {
        Unlock();
        return 0;
    }
    EntryFields(c, "", full);
    PathField(c, "path", full);
    struct stat st;
    if (oldPath != NULL && oldPath[0] != '\0' && FullPath(oldDir, oldPath, oldFull)) {
        EntryFields(c, "old", oldFull);
        PathField(c, "oldpath", oldFull);
    }
    const int found = oldPath != NULL ? fstatat(oldDir, oldPath, &st, lookFlags) == 0
                                      : fstatat(newDir, newPath, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (found) Field(c, "ino=%llu", (unsigned long long)st.st_ino);
    *fails = Injected(c);
    return 1;
}

#define RECORD_NAME(kind, oldDir, oldPath, look, newDir, newPath, call)                           \
    do {                                                                                           \
        Call c;                                                                                    \
        int fails = 0;                                                                             \
        if (!EnterName(&c, kind, oldDir, oldPath, look, newDir, newPath, &fails)) return call;     \
        return (int)Leave(&c, fails, fails ? -1 : (call), NULL, 0);                                \
    } while (0)

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    const int look = (flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) | (flags & AT_EMPTY_PATH);
    RECORD_NAME("link", oldDir, oldPath, look, newDir, newPath, REAL(linkat)(oldDir, oldPath, newDir, newPath, flags));
}
int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
    Call c;
    int fails = 0;
    if (!EnterName(&c, "rename", oldDir, oldPath, AT_SYMLINK_NOFOLLOW, newDir, newPath, &fails))
        return (int)syscall(SYS_renameat2, oldDir, oldPath, newDir, newPath, flags);
    Field(&c, "flags=%u", flags);
    return (int)Leave(&c, fails, fails ? -1 : (int)syscall(SYS_renameat2, oldDir, oldPath, newDir, newPath, flags),
                      NULL, 0);
}
int unlinkat(int dir, const char* path, int flags) {
    Call c;
    int fails = 0;
    if (!EnterName(&c, "unlink", AT_FDCWD, NULL, 0, dir, path, &fails)) return REAL(unlinkat)(dir, path, flags);
    Field(&c, "isdir=%d", (flags & AT_REMOVEDIR) ? 1 : 0);
    return (int)Leave(&c, fails, fails ? -1 : REAL(unlinkat)(dir, path, flags), NULL, 0);
}
int mkdirat(int dir, const char* path, mode_t mode) {
    Call c;
    int fails = 0;
    if (!EnterName(&c, "mkdir", AT_FDCWD, NULL, 0, dir, path, &fails)) return REAL(mkdirat)(dir, path, mode);
    const int result = fails ? -1 : REAL(mkdirat)(dir, path, mode);
    struct stat st;
    const int error = errno;
    if (result == 0 && fstatat(dir, path, &st, 0) == 0) Field(&c, "ino=%llu", (unsigned long long)st.st_ino);
    errno = error;
    return (int)Leave(&c, fails, result, NULL, 0);
}
int link(const char* oldPath, const char* newPath) { return linkat(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0); }
int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    return renameat2(oldDir, oldPath, newDir, newPath, 0);
}
int rename(const char* oldPath, const char* newPath) { return renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0); }
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }
