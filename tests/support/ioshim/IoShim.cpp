// A test-only LD_PRELOAD library that logs, and can fail, the file I/O a program does in one
// folder: the register, its journal or log, and the folder itself.
//
// Environment:
//   TALVORENT_IOSHIM_DIR   the folder watched (absolute, as the program names it)
//   TALVORENT_IOSHIM_LOG   where the log goes (outside the folder); none: nothing is logged
//   TALVORENT_IOSHIM_FAIL  "N:ERRNO": the N-th (from 0) write, truncate or flush of a watched
//                          file or the folder fails with ERRNO, doing nothing
//   TALVORENT_IOSHIM_DENY  a name in the folder whose opening fails with EACCES (as for a file
//                          of another owner, even when the program runs as root)
// Files whose names end in "-shm" (SQLite's shared memory, never needed after a crash) are
// not watched. Opening "<folder>/.mark/TEXT" logs TEXT and fails with ENOENT: the program
// marks its progress (a post acknowledged) in the log that way.
//
// The log is binary, one record per operation that succeeded (tests/support/IoLog.h reads
// it): kind (1 byte), name length (2), name, second name length (2), second name, offset (8),
// data length (8), data.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Kind : uint8_t { kCreate = 1, kWrite, kTruncate, kSync, kSyncFolder, kUnlink, kRename, kMark };

constexpr int kMaxFd = 65536;

struct Shim {
    std::recursive_mutex mutex;
    std::string dir, deny;
    int log = -1;
    long failAt = -1;
    int failErrno = 0;
    long counted = 0;
    std::string names[kMaxFd];  // the watched name each descriptor is open on ("" when none)
    bool ready = false;
};

Shim& S() {
    static Shim* shim = new Shim;  // never destroyed: calls may come during exit
    return *shim;
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using TruncFn = int (*)(int, off_t);
using SyncFn = int (*)(int);
using UnlinkFn = int (*)(const char*);
using UnlinkAtFn = int (*)(int, const char*, int);
using RenameFn = int (*)(const char*, const char*);

void Setup() {
    Shim& s = S();
    if (s.ready) return;
    s.ready = true;
    if (const char* d = std::getenv("TALVORENT_IOSHIM_DIR")) s.dir = d;
    if (const char* d = std::getenv("TALVORENT_IOSHIM_DENY")) s.deny = d;
    if (const char* f = std::getenv("TALVORENT_IOSHIM_FAIL")) {
        s.failAt = std::strtol(f, nullptr, 10);
        const char* colon = std::strchr(f, ':');
        s.failErrno = colon ? std::atoi(colon + 1) : EIO;
    }
    if (const char* l = std::getenv("TALVORENT_IOSHIM_LOG"))
        s.log = Next<OpenFn>("open")(l, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// The name inside the watched folder that `path` names ("." for the folder), or "".
std::string Watched(const char* path) {
    Shim& s = S();
    if (s.dir.empty() || !path) return {};
    std::string p = path;
    if (p == s.dir || p == s.dir + "/") return ".";
    if (p.compare(0, s.dir.size() + 1, s.dir + "/") != 0) return {};
    std::string name = p.substr(s.dir.size() + 1);
    if (name.empty() || name.find('/') != std::string::npos) return name.rfind(".mark/", 0) == 0 ? name : std::string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0) return {};
    return name;
}

void Put(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = Next<WriteFn>("write")(S().log, p, size);
        if (n <= 0) return;
        p += n;
        size -= size_t(n);
    }
}

void Log(Kind kind, const std::string& name, const std::string& second = {}, int64_t offset = 0,
         const void* data = nullptr, uint64_t size = 0) {
    if (S().log < 0) return;
    std::string head;
    head.push_back(char(kind));
    uint16_t n = uint16_t(name.size()), m = uint16_t(second.size());
    head.append(reinterpret_cast<const char*>(&n), 2).append(name);
    head.append(reinterpret_cast<const char*>(&m), 2).append(second);
    head.append(reinterpret_cast<const char*>(&offset), 8).append(reinterpret_cast<const char*>(&size), 8);
    head.append(static_cast<const char*>(data), size_t(data ? size : 0));
    Put(head.data(), head.size());
}

// True when this counted operation is the one to fail (errno is set then).
bool Fails() {
    Shim& s = S();
    if (s.counted++ != s.failAt) return false;
    errno = s.failErrno;
    return true;
}

const std::string* NameOf(int fd) {
    if (fd < 0 || fd >= kMaxFd || S().names[fd].empty()) return nullptr;
    return &S().names[fd];
}

int Opened(const char* path, int flags, mode_t mode, int (*call)(const char*, int, mode_t)) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    Setup();
    const std::string name = Watched(path);
    if (name.rfind(".mark/", 0) == 0) {
        Log(kMark, name.substr(6));
        errno = ENOENT;
        return -1;
    }
    if (!name.empty() && name == S().deny) {
        errno = EACCES;
        return -1;
    }
    struct stat st;
    const bool existed = !name.empty() && ::lstat(path, &st) == 0;
    const int fd = call(path, flags, mode);
    if (fd >= 0 && !name.empty() && fd < kMaxFd) {
        S().names[fd] = name;
        if (!existed && (flags & O_CREAT)) Log(kCreate, name);
    }
    return fd;
}

int CallOpen(const char* path, int flags, mode_t mode) { return Next<OpenFn>("open")(path, flags, mode); }

}  // namespace

extern "C" {

// The mode argument of an opening that creates a file (absent otherwise).
#define TV_MODE_ARGUMENT(flags, mode)                \
    mode_t mode = 0;                                 \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {         \
        va_list ap;                                  \
        va_start(ap, flags);                         \
        mode = mode_t(va_arg(ap, int));              \
        va_end(ap);                                  \
    }

int open(const char* path, int flags, ...) {
    TV_MODE_ARGUMENT(flags, mode)
    return Opened(path, flags, mode, CallOpen);
}

int open64(const char* path, int flags, ...) {
    TV_MODE_ARGUMENT(flags, mode)
    return Opened(path, flags, mode, CallOpen);
}

static int OpenedAt(int dirfd, const char* path, int flags, mode_t mode, const char* which) {
    if (dirfd == AT_FDCWD || path[0] == '/') return Opened(path, flags, mode, CallOpen);
    return Next<OpenAtFn>(which)(dirfd, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    TV_MODE_ARGUMENT(flags, mode)
    return OpenedAt(dirfd, path, flags, mode, "openat");
}

int openat64(int dirfd, const char* path, int flags, ...) {
    TV_MODE_ARGUMENT(flags, mode)
    return OpenedAt(dirfd, path, flags, mode, "openat64");
}

int close(int fd) {
    {
        std::lock_guard<std::recursive_mutex> lock(S().mutex);
        if (fd >= 0 && fd < kMaxFd) S().names[fd].clear();
    }
    return Next<CloseFn>("close")(fd);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    const std::string* name = NameOf(fd);
    if (name && Fails()) return -1;
    ssize_t n = Next<PwriteFn>("pwrite")(fd, data, size, at);
    if (name && n > 0) Log(kWrite, *name, {}, at, data, uint64_t(n));
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t at) { return pwrite(fd, data, size, at); }

ssize_t write(int fd, const void* data, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    const std::string* name = NameOf(fd);
    if (!name) return Next<WriteFn>("write")(fd, data, size);
    if (Fails()) return -1;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    ssize_t n = Next<WriteFn>("write")(fd, data, size);
    if (n > 0) Log(kWrite, *name, {}, at, data, uint64_t(n));
    return n;
}

int ftruncate(int fd, off_t size) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    const std::string* name = NameOf(fd);
    if (name && Fails()) return -1;
    int rc = Next<TruncFn>("ftruncate")(fd, size);
    if (name && rc == 0) Log(kTruncate, *name, {}, size);
    return rc;
}

int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

static int Synced(int fd, const char* which) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    const std::string* name = NameOf(fd);
    if (name && Fails()) return -1;
    int rc = Next<SyncFn>(which)(fd);
    if (name && rc == 0) {
        if (*name == ".") Log(kSyncFolder, *name);
        else Log(kSync, *name);
    }
    return rc;
}

int fsync(int fd) { return Synced(fd, "fsync"); }
int fdatasync(int fd) { return Synced(fd, "fdatasync"); }

int unlink(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    Setup();
    const std::string name = Watched(path);
    int rc = Next<UnlinkFn>("unlink")(path);
    if (rc == 0 && !name.empty()) Log(kUnlink, name);
    return rc;
}

int unlinkat(int dirfd, const char* path, int flags) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    Setup();
    const std::string name = (dirfd == AT_FDCWD || path[0] == '/') ? Watched(path) : std::string();
    int rc = Next<UnlinkAtFn>("unlinkat")(dirfd, path, flags);
    if (rc == 0 && !name.empty()) Log(kUnlink, name);
    return rc;
}

int rename(const char* from, const char* to) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    Setup();
    const std::string a = Watched(from), b = Watched(to);
    int rc = Next<RenameFn>("rename")(from, to);
    if (rc == 0 && (!a.empty() || !b.empty())) Log(kRename, a, b);
    return rc;
}

}  // extern "C"
