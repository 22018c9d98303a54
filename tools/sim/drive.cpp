// Drive image handling: create erased when missing, refuse anything but a regular file of the
// drive's size, lock against a second simulator on the same file, map shared, and sync.
#include "drive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t kErasedByte = 0xFF;  // erased NOR flash reads as all ones

bool fill_erased(int fd)
{
    static uint8_t erased[Drive::kBlockSize];
    std::memset(erased, kErasedByte, sizeof erased);
    for (size_t block = 0; block < Drive::kBlockCount; ++block)
        if (pwrite(fd, erased, sizeof erased, off_t(block * sizeof erased)) != ssize_t(sizeof erased))
            return false;
    return true;
}

std::string describe(const std::string &path, const char *what)
{
    return "drive " + path + ": " + what + (errno ? std::string(": ") + std::strerror(errno) : "");
}

}  // namespace

// A missing image is created erased; an existing one must be a regular file of exactly the
// drive's size (an empty or truncated file is refused rather than silently wiped).
bool Drive::open(const std::string &path, std::string &error)
{
    errno = 0;
    bool created = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        created = fd_ >= 0;
    }
    if (fd_ < 0) {
        error = describe(path, "cannot open");
        return false;
    }
    struct stat st = {};
    if (fstat(fd_, &st) != 0) {
        error = describe(path, "cannot stat");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = 0;
        error = describe(path, "not a regular file");
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = describe(path, "in use by another simulator");
        return false;
    }
    if (created && !fill_erased(fd_)) {
        error = describe(path, "cannot write the erased image");
        ::unlink(path.c_str());
        return false;
    }
    if (!created && size_t(st.st_size) != kSize) {
        errno = 0;
        error = describe(path, "is not a 524288-byte drive image");
        return false;
    }
    void *map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        error = describe(path, "cannot map");
        return false;
    }
    data_ = static_cast<uint8_t *>(map);
    return true;
}

void Drive::sync()
{
    if (data_)
        msync(data_, kSize, MS_SYNC);
}

Drive::~Drive()
{
    if (data_) {
        sync();
        munmap(data_, kSize);
    }
    if (fd_ >= 0)
        close(fd_);
}
