// SPDX-License-Identifier: MIT
// The recorder: an LD_PRELOAD library that logs, for the files below one folder, every call that
// decides what a power cut leaves (creating, writing, truncating, syncing, linking, renaming,
// removing, closing; reads too, so that a failure can be injected there), in the order they
// happened, and that can make one of them fail.
//
//   QV_REC_LOG=FILE   the log: one line a call, tab-separated key=value fields (see Record)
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
    while (i < g_keyCount && (strcmp(g_keys[i].kind, kind) != 0 || strncmp(g_keys[i].label, c->label, sizeof g_keys[i].label - 1) != 0))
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
        if (!tmpfile) {
            // The folder that holds the entry: the path's parent.
            char parent[PATH_MAX];
            snprintf(parent, sizeof parent, "%s", full);
            char* slash = strrchr(parent, '/');
            if (slash == parent) slash[1] = '\0'; else *slash = '\0';
            struct stat p;
            if (stat(parent, &p) == 0) Field(&c, "parent=%llu", (unsigned long long)p.st_ino);
            PathField(&c, "name", strrchr(full, '/') + 1);
        } else {
            struct stat p;
            if (fstatat(dirfd, path, &p, 0) == 0) Field(&c, "parent=%llu", (unsigned long long)p.st_ino);
        }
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
// Off_t is 64 bits here: the 64-bit names are the same functions.
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int __open_2(const char* path, int flags) { return OpenAt(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return OpenAt(AT_FDCWD, path, flags, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0); }
int __openat64_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0); }
int creat(const char* path, mode_t mode) {
    return OpenAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
    return OpenAt(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

// ---- Descriptors: reads, writes, sizes, syncs, close ---------------------------------------

typedef enum { kRead, kWrite, kOther } Use;

// One descriptor call: offset is -1 for the descriptor's own position; iov the bytes of a
// write. op makes the call.
typedef struct {
    const char* kind;
    int fd;
    long long offset;
    const struct iovec* iov;
    int count;
    Use use;
} FdCall;

static long long RunFd(const FdCall* f, long long (*op)(const void*), const void* arg, const char* extra) {
    if (!Active()) return op(arg);
    Call c;
    Lock();
    if (!BeginFd(&c, f->kind, f->fd)) {
        Unlock();
        return op(arg);
    }
    if (extra != NULL) Field(&c, "%s", extra);
    if (f->use != kOther) {
        const long long at = f->offset >= 0 ? f->offset : (long long)lseek(f->fd, 0, SEEK_CUR);
        size_t length = 0;
        for (int i = 0; i < f->count; ++i) length += f->iov[i].iov_len;
        Field(&c, "off=%lld", at);
        Field(&c, "len=%zu", length);
    }
    long long result = -1;
    int error = 0;
    if (Injected(&c)) {
        error = errno;
        if (strcmp(f->kind, "close") == 0) (void)op(arg);  // the descriptor goes all the same
    } else {
        result = op(arg);
        error = errno;
        if (f->use == kWrite && result > 0) KeepData(&c, f->iov, f->count, (ssize_t)result);
    }
    End(&c, result, error);
    Unlock();
    errno = error;
    return result;
}

typedef struct {
    int fd;
    const struct iovec* iov;
    int count;
    long long offset;
    int flags;
    void* buffer;
    size_t length;
    long long a, b;
    int mode;
} Args;

static long long DoWrite(const void* p) {
    const Args* a = p;
    return REAL(write)(a->fd, a->iov[0].iov_base, a->iov[0].iov_len);
}
static long long DoPwrite(const void* p) {
    const Args* a = p;
    return REAL(pwrite)(a->fd, a->iov[0].iov_base, a->iov[0].iov_len, (off_t)a->offset);
}
static long long DoWritev(const void* p) {
    const Args* a = p;
    return REAL(writev)(a->fd, a->iov, a->count);
}
static long long DoPwritev(const void* p) {
    const Args* a = p;
    return REAL(pwritev2)(a->fd, a->iov, a->count, (off_t)a->offset, a->flags);
}
static long long DoRead(const void* p) {
    const Args* a = p;
    return REAL(read)(a->fd, a->buffer, a->length);
}
static long long DoPread(const void* p) {
    const Args* a = p;
    return REAL(pread)(a->fd, a->buffer, a->length, (off_t)a->offset);
}
static long long DoFtruncate(const void* p) {
    const Args* a = p;
    return REAL(ftruncate)(a->fd, (off_t)a->a);
}
static long long DoFallocate(const void* p) {
    const Args* a = p;
    return REAL(fallocate)(a->fd, a->mode, (off_t)a->a, (off_t)a->b);
}
static long long DoFsync(const void* p) { return REAL(fsync)(((const Args*)p)->fd); }
static long long DoFdatasync(const void* p) { return REAL(fdatasync)(((const Args*)p)->fd); }
static long long DoSyncfs(const void* p) { return REAL(syncfs)(((const Args*)p)->fd); }
static long long DoClose(const void* p) { return REAL(close)(((const Args*)p)->fd); }

ssize_t write(int fd, const void* buffer, size_t length) {
    const struct iovec iov = {(void*)buffer, length};
    const Args a = {.fd = fd, .iov = &iov, .count = 1};
    const FdCall f = {"write", fd, -1, &iov, 1, kWrite};
    return (ssize_t)RunFd(&f, DoWrite, &a, NULL);
}
static ssize_t Pwrite(int fd, const void* buffer, size_t length, long long offset) {
    const struct iovec iov = {(void*)buffer, length};
    const Args a = {.fd = fd, .iov = &iov, .count = 1, .offset = offset};
    const FdCall f = {"pwrite", fd, offset, &iov, 1, kWrite};
    return (ssize_t)RunFd(&f, DoPwrite, &a, NULL);
}
ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) { return Pwrite(fd, buffer, length, offset); }
ssize_t pwrite64(int fd, const void* buffer, size_t length, off_t offset) { return Pwrite(fd, buffer, length, offset); }
ssize_t writev(int fd, const struct iovec* iov, int count) {
    const Args a = {.fd = fd, .iov = iov, .count = count};
    const FdCall f = {"writev", fd, -1, iov, count, kWrite};
    return (ssize_t)RunFd(&f, DoWritev, &a, NULL);
}
static ssize_t Pwritev(int fd, const struct iovec* iov, int count, long long offset, int flags) {
    const Args a = {.fd = fd, .iov = iov, .count = count, .offset = offset, .flags = flags};
    // An offset of -1 (pwritev2 only) is the descriptor's position.
    const FdCall f = {"pwritev", fd, offset, iov, count, kWrite};
    return (ssize_t)RunFd(&f, DoPwritev, &a, NULL);
}
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) { return Pwritev(fd, iov, count, offset, 0); }
ssize_t pwritev64(int fd, const struct iovec* iov, int count, off_t offset) { return Pwritev(fd, iov, count, offset, 0); }
ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
    return Pwritev(fd, iov, count, offset, flags);
}
ssize_t pwritev64v2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
    return Pwritev(fd, iov, count, offset, flags);
}
ssize_t read(int fd, void* buffer, size_t length) {
    const struct iovec iov = {buffer, length};
    const Args a = {.fd = fd, .buffer = buffer, .length = length};
    const FdCall f = {"read", fd, -1, &iov, 1, kRead};
    return (ssize_t)RunFd(&f, DoRead, &a, NULL);
}
static ssize_t Pread(int fd, void* buffer, size_t length, long long offset) {
    const struct iovec iov = {buffer, length};
    const Args a = {.fd = fd, .buffer = buffer, .length = length, .offset = offset};
    const FdCall f = {"pread", fd, offset, &iov, 1, kRead};
    return (ssize_t)RunFd(&f, DoPread, &a, NULL);
}
ssize_t pread(int fd, void* buffer, size_t length, off_t offset) { return Pread(fd, buffer, length, offset); }
ssize_t pread64(int fd, void* buffer, size_t length, off_t offset) { return Pread(fd, buffer, length, offset); }

static int Ftruncate(int fd, long long length) {
    char extra[64];
    snprintf(extra, sizeof extra, "size=%lld", length);
    const Args a = {.fd = fd, .a = length};
    const FdCall f = {"ftruncate", fd, 0, NULL, 0, kOther};
    return (int)RunFd(&f, DoFtruncate, &a, extra);
}
int ftruncate(int fd, off_t length) { return Ftruncate(fd, length); }
int ftruncate64(int fd, off_t length) { return Ftruncate(fd, length); }
static int Fallocate(int fd, int mode, long long offset, long long length) {
    char extra[96];
    snprintf(extra, sizeof extra, "mode=%d\tat=%lld\tsize=%lld", mode, offset, length);
    const Args a = {.fd = fd, .mode = mode, .a = offset, .b = length};
    const FdCall f = {"fallocate", fd, 0, NULL, 0, kOther};
    return (int)RunFd(&f, DoFallocate, &a, extra);
}
int fallocate(int fd, int mode, off_t offset, off_t length) { return Fallocate(fd, mode, offset, length); }
int fallocate64(int fd, int mode, off_t offset, off_t length) { return Fallocate(fd, mode, offset, length); }

static int FdOnly(const char* kind, int fd, long long (*op)(const void*)) {
    const Args a = {.fd = fd};
    const FdCall f = {kind, fd, 0, NULL, 0, kOther};
    return (int)RunFd(&f, op, &a, NULL);
}
int fsync(int fd) { return FdOnly("fsync", fd, DoFsync); }
int fdatasync(int fd) { return FdOnly("fdatasync", fd, DoFdatasync); }
int syncfs(int fd) { return FdOnly("syncfs", fd, DoSyncfs); }
int close(int fd) { return FdOnly("close", fd, DoClose); }

void sync(void) {
    if (Active()) {
        Call c;
        Lock();
        if (Begin(&c, "sync", g_root)) {
            REAL(sync)();
            End(&c, 0, 0);
        }
        Unlock();
        return;
    }
    REAL(sync)();
}

// ---- Names: link, rename, unlink, mkdir ----------------------------------------------------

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

typedef struct {
    const char* kind;
    int oldDir;
    const char* oldPath;  // NULL: none (unlink, mkdir)
    int newDir;
    const char* newPath;
    int lookFlags;        // how the old entry's inode is looked up (link: follow or not)
    const char* extra;
} NameCall;

static int RunName(const NameCall* n, int (*op)(const void*), const void* arg) {
    if (!Active()) return op(arg);
    char full[PATH_MAX], oldFull[PATH_MAX];
    Call c;
    Lock();
    if (!FullPath(n->newDir, n->newPath, full) || !Begin(&c, n->kind, full)) {
        Unlock();
        return op(arg);
    }
    if (n->extra != NULL) Field(&c, "%s", n->extra);
    EntryFields(&c, "", full);
    PathField(&c, "path", full);
    struct stat st;
    if (n->oldPath != NULL) {
        if (FullPath(n->oldDir, n->oldPath, oldFull) && n->oldPath[0] != '\0') {
            EntryFields(&c, "old", oldFull);
            PathField(&c, "oldpath", oldFull);
        }
        if (fstatat(n->oldDir, n->oldPath, &st, n->lookFlags) == 0)
            Field(&c, "ino=%llu", (unsigned long long)st.st_ino);
    } else if (fstatat(n->newDir, n->newPath, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        Field(&c, "ino=%llu", (unsigned long long)st.st_ino);
    }
    int result = -1, error = 0;
    if (Injected(&c)) {
        error = errno;
    } else {
        result = op(arg);
        error = errno;
        if (result == 0 && strcmp(n->kind, "mkdir") == 0 && fstatat(n->newDir, n->newPath, &st, 0) == 0)
            Field(&c, "ino=%llu", (unsigned long long)st.st_ino);
    }
    End(&c, result, error);
    Unlock();
    errno = error;
    return result;
}

typedef struct {
    int oldDir;
    const char* oldPath;
    int newDir;
    const char* newPath;
    int flags;
    mode_t mode;
} NameArgs;

static int DoLinkat(const void* p) {
    const NameArgs* a = p;
    return REAL(linkat)(a->oldDir, a->oldPath, a->newDir, a->newPath, a->flags);
}
static int DoRenameat2(const void* p) {
    const NameArgs* a = p;
    return (int)syscall(SYS_renameat2, a->oldDir, a->oldPath, a->newDir, a->newPath, a->flags);
}
static int DoUnlinkat(const void* p) {
    const NameArgs* a = p;
    return REAL(unlinkat)(a->newDir, a->newPath, a->flags);
}
static int DoMkdirat(const void* p) {
    const NameArgs* a = p;
    return REAL(mkdirat)(a->newDir, a->newPath, a->mode);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    const NameArgs a = {oldDir, oldPath, newDir, newPath, flags, 0};
    const int look = (flags & AT_SYMLINK_FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) | (flags & AT_EMPTY_PATH);
    const NameCall n = {"link", oldDir, oldPath, newDir, newPath, look, NULL};
    return RunName(&n, DoLinkat, &a);
}
int link(const char* oldPath, const char* newPath) { return linkat(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0); }
int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
    const NameArgs a = {oldDir, oldPath, newDir, newPath, (int)flags, 0};
    char extra[32];
    snprintf(extra, sizeof extra, "flags=%u", flags);
    const NameCall n = {"rename", oldDir, oldPath, newDir, newPath, AT_SYMLINK_NOFOLLOW, extra};
    return RunName(&n, DoRenameat2, &a);
}
int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath) {
    return renameat2(oldDir, oldPath, newDir, newPath, 0);
}
int rename(const char* oldPath, const char* newPath) { return renameat2(AT_FDCWD, oldPath, AT_FDCWD, newPath, 0); }
int unlinkat(int dir, const char* path, int flags) {
    const NameArgs a = {AT_FDCWD, NULL, dir, path, flags, 0};
    char extra[32];
    snprintf(extra, sizeof extra, "isdir=%d", (flags & AT_REMOVEDIR) ? 1 : 0);
    const NameCall n = {"unlink", AT_FDCWD, NULL, dir, path, 0, extra};
    return RunName(&n, DoUnlinkat, &a);
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }
int rmdir(const char* path) { return unlinkat(AT_FDCWD, path, AT_REMOVEDIR); }
int mkdirat(int dir, const char* path, mode_t mode) {
    const NameArgs a = {AT_FDCWD, NULL, dir, path, 0, mode};
    const NameCall n = {"mkdir", AT_FDCWD, NULL, dir, path, 0, NULL};
    return RunName(&n, DoMkdirat, &a);
}
int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }
