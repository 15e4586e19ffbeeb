// The boot sector of a FAT volume: its BIOS parameter block decoded field by field into the
// volume's layout. Offsets in FatLayout are bytes from the volume's first byte; the FAT type
// comes from the cluster count alone, never from the type label.
#pragma once

#include <cstdint>
#include <optional>

enum class FatType { Fat12, Fat16, Fat32 };

struct FatLayout {
  FatType type = FatType::Fat12;
  uint32_t bytesPerSector = 0;
  uint32_t clusterBytes = 0;
  uint64_t volumeBytes = 0;  // total sectors x bytes per sector
  uint64_t fatOffset = 0;    // the FAT in use
  uint64_t fatBytes = 0;
  uint64_t rootOffset = 0;   // the fixed root directory of FAT12/16
  uint32_t rootBytes = 0;    // 0 on FAT32, whose root is a cluster chain
  uint32_t rootCluster = 0;  // FAT32 only
  uint64_t dataOffset = 0;   // where cluster 2 begins
  uint32_t maxCluster = 0;   // highest cluster number in use: clusters + 1, within the FAT
};

// Decodes the first 512 bytes of a volume. Gives nothing when they hold no sane parameter
// block; *fault (when given) then names the first field found wrong.
std::optional<FatLayout> DecodeBootSector(const unsigned char* sector,
                                          const char** fault = nullptr);

// The byte offset of cluster n (2..maxCluster) from the volume's first byte.
inline uint64_t ClusterOffset(const FatLayout& layout, uint32_t cluster) {
  return layout.dataOffset + uint64_t{cluster - 2} * layout.clusterBytes;
}
