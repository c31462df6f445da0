// Preloaded into the program: a full disk on a file system without fallocate.
//
// fallocate is refused as unsupported, and a write at an offset takes only
// the part that fits within the file as it stands (its blocks are there),
// then fails with ENOSPC: the short write, then the full disk, that an
// in-place save meets on such a file system.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

namespace {

ssize_t write_within_the_file(int fd, const void* bytes, size_t count, off_t offset)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return syscall(SYS_pwrite64, fd, bytes, count, offset);
    if (offset >= info.st_size) {
        errno = ENOSPC;
        return -1;
    }
    const auto room = static_cast<size_t>(info.st_size - offset);
    return syscall(SYS_pwrite64, fd, bytes, count < room ? count : room, offset);
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset)
{
    return write_within_the_file(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset)
{
    return write_within_the_file(fd, bytes, count, offset);
}

int fallocate(int, int, off_t, off_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

int fallocate64(int, int, off_t, off_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

} // extern "C"
