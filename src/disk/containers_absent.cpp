// The disk containers in a build without their readers (the libraries' headers were missing
// at build time): a file with a container's signature is such a container still, and it
// cannot be read, exactly as when its library is not installed.
#include "disk/container_disks.h"

#include "base/failure.h"

bool IsVhdFile(const std::string&) { RaiseFailure(DosError::DeviceIoError, "OpenDisk"); }
std::unique_ptr<VirtualDisk> OpenVhdDisk(const std::string&, int) {
  RaiseFailure(DosError::DeviceIoError, "OpenDisk");
}
bool IsVmdkFile(const std::string&) { RaiseFailure(DosError::DeviceIoError, "OpenDisk"); }
std::unique_ptr<VirtualDisk> OpenVmdkDisk(const std::string&, int) {
  RaiseFailure(DosError::DeviceIoError, "OpenDisk");
}
bool IsQcowFile(const std::string&) { RaiseFailure(DosError::DeviceIoError, "OpenDisk"); }
std::unique_ptr<VirtualDisk> OpenQcowDisk(const std::string&, int) {
  RaiseFailure(DosError::DeviceIoError, "OpenDisk");
}
