// The four primary entries of an MBR, 16 bytes each from 1BEh: boot flag at +0, type at +4,
// first sector at +8, length at +12. Extended partitions (05h, 0Fh) hold no drive C:.
#include "fat/fat_partition_table.h"

#include "disk/little_endian.h"

namespace {

constexpr unsigned kTableOffset = 0x1BE;
constexpr unsigned kEntryBytes = 16;
constexpr unsigned kEntryCount = 4;

bool IsDosType(unsigned type) {
  switch (type) {
    case 0x01:  // FAT12
    case 0x04:  // FAT16 below 32 MB
    case 0x06:  // FAT16
    case 0x0B:  // FAT32
    case 0x0C:  // FAT32, LBA
    case 0x0E:  // FAT16, LBA
      return true;
    default:
      return false;
  }
}

// As the Linux partition code does: a boot flag other than 00h or 80h means the sector is
// no partition table at all (a boot sector's code, say).
bool HasValidBootFlags(const unsigned char* sector0) {
  for (unsigned i = 0; i < kEntryCount; ++i) {
    unsigned flag = sector0[kTableOffset + i * kEntryBytes];
    if (flag != 0x00 && flag != 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<DosPartition> FindDosPartition(const unsigned char* sector0) {
  if (sector0[0x1FE] != 0x55 || sector0[0x1FF] != 0xAA) return std::nullopt;
  if (!HasValidBootFlags(sector0)) return std::nullopt;
  for (unsigned i = 0; i < kEntryCount; ++i) {
    const unsigned char* entry = sector0 + kTableOffset + i * kEntryBytes;
    DosPartition partition{Le32(entry + 8), Le32(entry + 12)};
    if (!IsDosType(entry[4]) || partition.firstSector == 0 || partition.sectorCount == 0) continue;
    return partition;
  }
  return std::nullopt;
}
