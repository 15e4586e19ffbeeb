// Decoding of the BIOS parameter block. Every field is read little-endian by explicit byte
// arithmetic and checked on its own before it is used; sums are made in 64 bits so that no
// hostile value can wrap around.
#include "fat/fat_boot_sector.h"

#include <algorithm>

#include "disk/little_endian.h"

namespace {

// FAT12 counts fewer than 4085 clusters, FAT16 fewer than 65525; the rest is FAT32.
constexpr uint64_t kFat16MinClusters = 4085;
constexpr uint64_t kFat32MinClusters = 65525;
// The highest cluster number FAT32 can address before the reserved values begin.
constexpr uint64_t kFat32MaxCluster = 0x0FFFFFF6;
constexpr unsigned kDirectoryEntryBytes = 32;

struct ParameterBlock {
  unsigned jump;
  uint32_t bytesPerSector;
  uint32_t sectorsPerCluster;
  uint32_t reservedSectors;
  uint32_t fatCount;
  uint32_t rootEntries;
  uint32_t totalSectors16;
  uint32_t media;
  uint32_t fatSectors16;
  uint32_t totalSectors32;
  uint32_t fatSectors32;
  uint32_t extendedFlags;
  uint32_t rootCluster;
  uint32_t signature;
};

ParameterBlock ReadParameterBlock(const unsigned char* s) {
  ParameterBlock b{};
  b.jump = s[0];
  b.bytesPerSector = Le16(s + 0x0B);
  b.sectorsPerCluster = s[0x0D];
  b.reservedSectors = Le16(s + 0x0E);
  b.fatCount = s[0x10];
  b.rootEntries = Le16(s + 0x11);
  b.totalSectors16 = Le16(s + 0x13);
  b.media = s[0x15];
  b.fatSectors16 = Le16(s + 0x16);
  b.totalSectors32 = Le32(s + 0x20);
  b.fatSectors32 = Le32(s + 0x24);
  b.extendedFlags = Le16(s + 0x28);
  b.rootCluster = Le32(s + 0x2C);
  b.signature = Le16(s + 0x1FE);
  return b;
}

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The Linux FAT driver accepts media F0h and F8h-FFh, as DOS does.
bool IsMediaByte(uint32_t media) { return media == 0xF0 || media >= 0xF8; }

bool IsSectorSize(uint32_t bytes) {
  return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

FatType TypeOfClusterCount(uint64_t clusters) {
  if (clusters < kFat16MinClusters) return FatType::Fat12;
  if (clusters < kFat32MinClusters) return FatType::Fat16;
  return FatType::Fat32;
}

unsigned EntryBits(FatType type) {
  switch (type) {
    case FatType::Fat12:
      return 12;
    case FatType::Fat16:
      return 16;
    case FatType::Fat32:
      return 32;
  }
  return 32;
}

const char* FieldFault(const ParameterBlock& b) {
  if (b.signature != 0xAA55) return "boot sector signature";
  if (b.jump != 0xEB && b.jump != 0xE9) return "jump instruction";
  if (!IsSectorSize(b.bytesPerSector)) return "bytes per sector";
  if (!IsPowerOfTwo(b.sectorsPerCluster)) return "sectors per cluster";
  if (b.reservedSectors == 0) return "reserved sectors";
  if (b.fatCount == 0) return "number of FATs";
  if (!IsMediaByte(b.media)) return "media descriptor";
  if (b.totalSectors16 == 0 && b.totalSectors32 == 0) return "total sectors";
  if (b.fatSectors16 == 0 && b.fatSectors32 == 0) return "sectors per FAT";
  return nullptr;
}

// FAT32 may keep one FAT active and the others unmirrored (bit 7 of the extended flags,
// the active FAT's number in bits 0-3).
uint32_t ActiveFat(const ParameterBlock& b, FatType type) {
  if (type != FatType::Fat32 || (b.extendedFlags & 0x80) == 0) return 0;
  uint32_t active = b.extendedFlags & 0x0F;
  return active < b.fatCount ? active : 0;
}

}  // namespace

std::optional<FatLayout> DecodeBootSector(const unsigned char* sector, const char** fault) {
  auto reject = [fault](const char* what) {
    if (fault) *fault = what;
    return std::nullopt;
  };
  ParameterBlock b = ReadParameterBlock(sector);
  if (const char* wrong = FieldFault(b)) return reject(wrong);
  uint64_t totalSectors = b.totalSectors16 != 0 ? b.totalSectors16 : b.totalSectors32;
  uint64_t fatSectors = b.fatSectors16 != 0 ? b.fatSectors16 : b.fatSectors32;
  uint64_t rootSectors =
      (uint64_t{b.rootEntries} * kDirectoryEntryBytes + b.bytesPerSector - 1) / b.bytesPerSector;
  uint64_t dataSector = b.reservedSectors + b.fatCount * fatSectors + rootSectors;
  if (dataSector >= totalSectors) return reject("data area");
  uint64_t clusters = (totalSectors - dataSector) / b.sectorsPerCluster;
  if (clusters == 0) return reject("cluster count");

  FatLayout layout;
  layout.type = TypeOfClusterCount(clusters);
  layout.bytesPerSector = b.bytesPerSector;
  layout.clusterBytes = b.bytesPerSector * b.sectorsPerCluster;
  layout.volumeBytes = totalSectors * b.bytesPerSector;
  layout.fatBytes = fatSectors * b.bytesPerSector;
  layout.fatOffset =
      (b.reservedSectors + ActiveFat(b, layout.type) * fatSectors) * b.bytesPerSector;
  layout.rootOffset = (b.reservedSectors + b.fatCount * fatSectors) * b.bytesPerSector;
  layout.dataOffset = dataSector * b.bytesPerSector;
  // Clusters the FAT has no entry for cannot be used; entries 0 and 1 are reserved.
  uint64_t fatEntries = layout.fatBytes * 8 / EntryBits(layout.type);
  if (fatEntries < 3) return reject("sectors per FAT");
  layout.maxCluster =
      static_cast<uint32_t>(std::min({clusters + 1, fatEntries - 1, kFat32MaxCluster}));

  if (layout.type == FatType::Fat32) {
    if (b.rootCluster < 2 || b.rootCluster > layout.maxCluster) return reject("root cluster");
    layout.rootCluster = b.rootCluster;
    return layout;
  }
  if (b.rootEntries == 0) return reject("root directory entries");
  layout.rootBytes = b.rootEntries * kDirectoryEntryBytes;
  return layout;
}
