// The choice of the reader for a disk: the container libraries' own signature checks (a
// qcow2 header, a VMDK sparse header or descriptor, a VHD footer), never the file's name;
// anything else is a raw image or a block device.
#include "platform/disk/virtual_disk.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/disk/container_disks.h"

std::unique_ptr<VirtualDisk> OpenVirtualDisk(const std::string& hostPath) {
  if (IsQcowFile(hostPath)) return OpenQcowDisk(hostPath);
  if (IsVmdkFile(hostPath)) return OpenVmdkDisk(hostPath);
  if (IsVhdFile(hostPath)) return OpenVhdDisk(hostPath);
  return OpenRawDisk(hostPath);
}

std::string ParentPath(const std::string& childPath, const std::string& storedName) {
  namespace fs = std::filesystem;
  if (storedName.empty()) return {};
  fs::path folder = fs::path(childPath).parent_path();
  fs::path stored(storedName);
  std::string lastPart = storedName.substr(storedName.find_last_of("/\\") + 1);
  for (const fs::path& candidate :
       {stored.is_absolute() ? stored : folder / stored, folder / lastPart}) {
    struct stat info{};
    if (!lastPart.empty() && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return candidate.string();
    }
  }
  return {};
}
