// Finds the block device of a file system: /sys/dev/block/MAJOR:MINOR/uevent names the device
// node under /dev in its DEVNAME line. File systems without a block device (tmpfs, overlay)
// have no such entry, and their sector 0 cannot be read.
#include "platform/boot_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "console/failure.h"

namespace {

constexpr const char* kOperation = "ReadSector0";

std::string DeviceNodeOf(dev_t device) {
  std::string uevent = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                       std::to_string(minor(device)) + "/uevent";
  std::ifstream in(uevent);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8) return "/dev/" + line.substr(8);
  }
  RaiseFailure(57, kOperation);
}

}  // namespace

SectorImage ReadBootDeviceSector0(const std::string& hostPath) {
  struct stat info{};
  if (stat(hostPath.c_str(), &info) != 0) RaiseFailure(57, kOperation);
  std::string node = DeviceNodeOf(info.st_dev);
  HostDescriptor device(open(node.c_str(), O_RDONLY | O_CLOEXEC));
  if (!device) RaiseFailure(57, kOperation);
  SectorImage sector{};
  if (ReadFullyAt(device.Get(), 0, sector.data(), sector.size()) !=
      static_cast<ssize_t>(sector.size())) {
    RaiseFailure(57, kOperation);
  }
  return sector;
}
