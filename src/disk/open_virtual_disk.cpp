// The choice of the reader for a disk. The program itself looks for a container's signature
// bytes (a magic number, not the container's structure), so that a raw image or a block
// device, by far the usual drive, never loads a container library. A file that carries one
// is handed to that library, whose own signature check decides, as it always has; the file's
// name never counts. Anything else is a raw image or a block device.
#include "disk/open_virtual_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "disk/container_disks.h"
#include "disk/host_file.h"

namespace {

enum class ContainerKind { None, Qcow, Vmdk, Vhd };

bool StartsWith(const unsigned char* bytes, size_t count, std::string_view signature) {
  return count >= signature.size() && std::memcmp(bytes, signature.data(), signature.size()) == 0;
}

// The container whose signature the file carries: qcow and qcow2 "QFI\xfb" at 0; VMDK "KDMV"
// (sparse), "COWD" (ESX sparse) or a descriptor's first line at 0; VHDX "vhdxfile" and a
// dynamic VHD's copy of its footer "conectix" at 0, or a fixed VHD's footer in the last 512
// bytes (a few old writers made it 511). None for anything else, or a file that cannot be read
// here (then the raw reader says why).
ContainerKind SniffContainer(const std::string& hostPath) {
  HostDescriptor fd = OpenDriveFile(hostPath);
  if (!fd) return ContainerKind::None;
  unsigned char head[32] = {};
  ssize_t got = ReadFullyAt(fd.Get(), 0, head, sizeof head);
  size_t headBytes = got > 0 ? static_cast<size_t>(got) : 0;
  if (StartsWith(head, headBytes, "QFI\xfb")) return ContainerKind::Qcow;
  if (StartsWith(head, headBytes, "KDMV") || StartsWith(head, headBytes, "COWD") ||
      StartsWith(head, headBytes, "# Disk DescriptorFile")) {
    return ContainerKind::Vmdk;
  }
  if (StartsWith(head, headBytes, "conectix") || StartsWith(head, headBytes, "vhdxfile")) {
    return ContainerKind::Vhd;
  }
  off_t end = lseek(fd.Get(), 0, SEEK_END);  // a block device's size too
  if (end < 512) return ContainerKind::None;
  unsigned char tail[512] = {};
  const uint64_t tailOffset = static_cast<uint64_t>(end) - sizeof tail;
  if (ReadFullyAt(fd.Get(), tailOffset, tail, sizeof tail) != static_cast<ssize_t>(sizeof tail)) {
    return ContainerKind::None;
  }
  if (StartsWith(tail, sizeof tail, "conectix") ||
      StartsWith(tail + 1, sizeof tail - 1, "conectix")) {
    return ContainerKind::Vhd;
  }
  return ContainerKind::None;
}

}  // namespace

std::unique_ptr<VirtualDisk> OpenVirtualDisk(const std::string& hostPath) {
  switch (SniffContainer(hostPath)) {
    case ContainerKind::Qcow:
      if (IsQcowFile(hostPath)) return OpenQcowDisk(hostPath);
      break;
    case ContainerKind::Vmdk:
      if (IsVmdkFile(hostPath)) return OpenVmdkDisk(hostPath);
      break;
    case ContainerKind::Vhd:
      if (IsVhdFile(hostPath)) return OpenVhdDisk(hostPath);
      break;
    case ContainerKind::None:
      break;
  }
  return OpenRawDisk(hostPath);
}
