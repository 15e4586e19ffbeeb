// The MBR partition table of a whole disk: where the partition DOS calls C: lies, the first
// primary entry of a DOS FAT type. Sectors here are the table's 512-byte units.
#pragma once

#include <cstdint>
#include <optional>

struct DosPartition {
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
};

// Reads the table in the first 512 bytes of a disk; nothing when there is no valid table or
// no primary DOS partition in it.
std::optional<DosPartition> FindDosPartition(const unsigned char* sector0);
