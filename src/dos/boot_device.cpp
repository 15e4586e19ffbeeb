// Finds the block device of a file system: /sys/dev/block/MAJOR:MINOR/uevent names the device
// node under /dev in its DEVNAME line. File systems without a block device (tmpfs, overlay)
// have no such entry, and their sector 0 cannot be read.
#include "dos/boot_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/failure.h"

namespace {

constexpr const char* kOperation = "ReadSector0";

// The whole of a small host file, or "" when it cannot be read. Plain reads: the program needs
// no stream library, which would weigh on every start of it.
std::string SmallFileText(const std::string& path) {
  HostDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!file) return text;
  char piece[4096];
  for (;;) {
    ssize_t n = read(file.Get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(piece, static_cast<size_t>(n));
  }
}

std::string DeviceNodeOf(dev_t device) {
  std::string uevent = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                       std::to_string(minor(device)) + "/uevent";
  const std::string text = SmallFileText(uevent);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("DEVNAME=") && line.size() > 8) {
      return "/dev/" + std::string(line.substr(8));
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  RaiseFailure(DosError::DeviceIoError, kOperation);
}

}  // namespace

SectorImage ReadBootDeviceSector0(const std::string& hostPath) {
  struct stat info{};
  if (stat(hostPath.c_str(), &info) != 0) RaiseFailure(DosError::DeviceIoError, kOperation);
  std::string node = DeviceNodeOf(info.st_dev);
  HostDescriptor device = OpenDriveFile(node);
  if (!device) RaiseFailure(DosError::DeviceIoError, kOperation);
  SectorImage sector{};
  if (ReadFullyAt(device.Get(), 0, sector.data(), sector.size()) !=
      static_cast<ssize_t>(sector.size())) {
    RaiseFailure(DosError::DeviceIoError, kOperation);
  }
  return sector;
}
