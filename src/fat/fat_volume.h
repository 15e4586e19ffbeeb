// A FAT12, FAT16 or FAT32 volume read from a disk image, a block device or an emulator's disk
// container (disk/), read-only: a bare volume (boot sector with a BIOS parameter
// block at sector 0) or the first DOS partition of an MBR partition table. The image is outside input: every structure is checked before it is
// used, and nothing is ever read outside the image.
// Failures are raised as failure codes: 53 file missing, 76 directory on the way missing,
// 75 the name is a directory, 57 a structure that cannot be read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FatFile {
  uint32_t size = 0;
  std::vector<uint32_t> clusters;  // the whole chain, checked against the size at opening
  uint64_t identity = 0;           // unique within the volume (where its directory entry lies)
};

class FatVolume {
 public:
  virtual ~FatVolume() = default;

  // Opens the image, device or container at hostPath. Raises 57 when it holds no readable FAT
  // volume.
  static std::unique_ptr<FatVolume> Open(const std::string& hostPath);

  // path: the components below the root, such as {"IO.SYS"} or {"DOS", "COMMAND.COM"},
  // compared as 8.3 names without regard to case.
  virtual FatFile OpenFile(const std::vector<std::string>& path) const = 0;

  // Up to count bytes of the file from offset; fewer (0 at or past the end) at its end.
  virtual size_t ReadFile(const FatFile& file, uint32_t offset, unsigned char* buffer,
                          size_t count) const = 0;

  // Logical sector 0 of the volume: its first 512 bytes (for a partition, not the MBR).
  virtual std::array<unsigned char, 512> ReadSector0() const = 0;
};
