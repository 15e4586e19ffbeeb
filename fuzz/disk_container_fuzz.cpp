// Fuzz target: a file as drive C:'s disk, through the virtual-disk layer (the container
// libraries' signature checks, headers, allocation tables, compressed clusters, parent
// names) and on up through the partition table and FAT volume to the system files' bytes.
// Any input must end in data or a failure code, never in a crash, a hang or a stray read.
// The seeds are small disks made by qemu-img in each format.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fuzz_input.h"
#include "disk/open_virtual_disk.h"
#include "fat/fat_volume.h"

// Reads of at most a few hundred KiB, spread over the disk: a damaged header may claim any
// size, and a whole read of a claimed terabyte of zeros would be time, not a finding.
static void ReadSpread(const VirtualDisk& disk) {
  std::vector<unsigned char> buffer(64 * 1024);
  uint64_t size = disk.Size();
  for (uint64_t step = 0; step < 8; ++step) {
    uint64_t offset = size / 8 * step;
    size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    try {
      disk.Read(offset, buffer.data(), count);
    } catch (const Failure&) {
    }
  }
  try {
    disk.Read(size, buffer.data(), 1);  // one past the end must fail, never read
    __builtin_trap();
  } catch (const Failure&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputFile input(data, size);
  if (input.path().empty()) return 0;
  const std::string path = input.path();
  try {
    ReadSpread(*OpenVirtualDisk(path));
  } catch (const Failure&) {
  }
  try {
    auto volume = FatVolume::Open(path);
    volume->ReadSector0();
    ReadWhole(*volume, {"IO.SYS"});
    ReadWhole(*volume, {"MSDOS.SYS"});
    ReadWhole(*volume, {"COMMAND.COM"});
  } catch (const Failure&) {
  }
  return 0;
}
