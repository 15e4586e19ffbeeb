// A raw disk: an image file or a block device read with pread, byte for byte as it lies.
// A short read means the image ends there: the read fails as the device would.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/failure.h"
#include "disk/container_disks.h"
#include "disk/host_file.h"

namespace {

class RawDisk final : public VirtualDisk {
 public:
  RawDisk(HostDescriptor fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}

  uint64_t Size() const override { return size_; }

  void Read(uint64_t offset, unsigned char* buffer, size_t count) const override {
    if (ReadFullyAt(fd_.Get(), offset, buffer, count) != static_cast<ssize_t>(count)) {
      RaiseFailure(DosError::DeviceIoError, "ReadDisk");
    }
  }

 private:
  HostDescriptor fd_;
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
  HostDescriptor fd = OpenDriveFile(hostPath);
  if (!fd) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  uint64_t size = DiskBytes(fd.Get());
  if (size == UINT64_MAX) RaiseFailure(DosError::DeviceIoError, "OpenDisk");
  return std::make_unique<RawDisk>(std::move(fd), size);
}
