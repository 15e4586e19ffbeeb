// A raw disk: an image file or a block device read with pread, byte for byte as it lies.
// A short read means the image ends there: the read fails as the device would.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "console/failure.h"
#include "platform/disk/container_disks.h"

namespace {

constexpr int kUnreadable = 57;

class RawDisk final : public VirtualDisk {
 public:
  RawDisk(int fd, uint64_t size) : fd_(fd), size_(size) {}
  RawDisk(const RawDisk&) = delete;
  RawDisk& operator=(const RawDisk&) = delete;
  ~RawDisk() override { close(fd_); }

  uint64_t Size() const override { return size_; }

  void Read(uint64_t offset, unsigned char* buffer, size_t count) const override {
    while (count > 0) {
      ssize_t got = pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) RaiseFailure(kUnreadable, "ReadDisk");
      buffer += got;
      offset += static_cast<uint64_t>(got);
      count -= static_cast<size_t>(got);
    }
  }

 private:
  int fd_;
  uint64_t size_;
};

uint64_t DiskBytes(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return UINT64_MAX;
  if (S_ISREG(status.st_mode)) return static_cast<uint64_t>(status.st_size);
  uint64_t bytes = 0;
  if (S_ISBLK(status.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
  return UINT64_MAX;
}

}  // namespace

std::unique_ptr<VirtualDisk> OpenRawDisk(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseFailure(kUnreadable, "OpenDisk");
  uint64_t size = DiskBytes(fd);
  if (size == UINT64_MAX) {
    close(fd);
    RaiseFailure(kUnreadable, "OpenDisk");
  }
  return std::make_unique<RawDisk>(fd, size);
}
