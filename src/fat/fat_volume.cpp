// A FAT volume read from a virtual disk (a raw image, a block device or an emulator's disk
// container), never written. Offsets are bytes from the volume's first byte; every read is checked against the end of the volume and
// of the image, and every walk along a chain is bounded by the number of clusters, so that a
// damaged or hostile image ends in failure 57 instead of a crash, a hang or a stray read.
#include "fat/fat_volume.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "base/failure.h"
#include "disk/host_file.h"
#include "disk/little_endian.h"
#include "disk/open_virtual_disk.h"
#include "fat/fat_boot_sector.h"
#include "fat/fat_name.h"
#include "fat/fat_partition_table.h"

namespace {

constexpr uint64_t kTableSectorBytes = 512;
constexpr size_t kEntryBytes = 32;
// DOS lets a directory hold at most 65536 entries; a longer chain is damage.
constexpr uint64_t kMaxDirectoryBytes = 65536 * kEntryBytes;
// The fixed root directory is scanned in pieces of this size.
constexpr size_t kRootPieceBytes = 16 * 1024;
// The FAT is read in windows of this many bytes, kept in a direct-mapped cache of at most
// kFatCacheSlots windows: a FAT of up to 16 MiB is read at most once, however its chains jump
// about, and a bigger one costs at most one window read per cluster walked.
constexpr uint64_t kFatWindowBytes = 4096;
constexpr uint64_t kFatCacheSlots = 4096;

constexpr unsigned char kAttributeVolumeLabel = 0x08;
constexpr unsigned char kAttributeDirectory = 0x10;
constexpr unsigned char kAttributeLongName = 0x0F;
constexpr unsigned char kEntryDeleted = 0xE5;


struct DirectoryEntry {
  unsigned char attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  uint64_t offset = 0;  // where the entry lies in the volume
};

// A directory: the fixed root area of FAT12/16 (firstCluster 0 there) or a cluster chain.
struct Directory {
  uint32_t firstCluster = 0;
};

enum class Scan { Continue, End, Found };

class ImageVolume final : public FatVolume {
 public:
  ImageVolume(std::unique_ptr<VirtualDisk> disk, uint64_t start, uint64_t limit,
              const FatLayout& layout, const std::array<unsigned char, 512>& sector0)
      : disk_(std::move(disk)), start_(start), limit_(limit), layout_(layout), sector0_(sector0) {}

  FatFile OpenFile(const std::vector<std::string>& path) const override;
  size_t ReadFile(const FatFile& file, uint32_t offset, unsigned char* buffer,
                  size_t count) const override;
  std::array<unsigned char, 512> ReadSector0() const override { return sector0_; }

 private:
  void Read(uint64_t offset, unsigned char* buffer, size_t count) const;
  uint32_t FatEntry(uint32_t cluster) const;
  bool IsInRange(uint32_t cluster) const { return cluster >= 2 && cluster <= layout_.maxCluster; }
  bool IsEndOfChain(uint32_t value) const;
  std::vector<uint32_t> FileChain(uint32_t firstCluster, uint32_t size) const;
  Directory RootDirectory() const;
  std::optional<DirectoryEntry> FindEntry(Directory directory, const ShortName& name) const;
  std::optional<DirectoryEntry> FindInFixedRoot(const ShortName& name) const;
  std::optional<DirectoryEntry> FindInChain(uint32_t firstCluster, const ShortName& name) const;
  Scan ScanEntries(const unsigned char* entries, size_t bytes, uint64_t offset,
                   const ShortName& name, DirectoryEntry& found) const;

  std::unique_ptr<VirtualDisk> disk_;
  uint64_t start_;  // the volume's first byte in the image
  uint64_t limit_;  // bytes of the volume that may be read
  FatLayout layout_;
  std::array<unsigned char, 512> sector0_;
  struct FatWindow {
    uint64_t number = UINT64_MAX;  // window n holds FAT bytes from n x kFatWindowBytes on
    std::vector<unsigned char> bytes;
  };
  unsigned char FatByte(uint64_t at) const;
  mutable std::vector<FatWindow> fatCache_;  // window n lives in slot n % size
};

void ImageVolume::Read(uint64_t offset, unsigned char* buffer, size_t count) const {
  if (offset > limit_ || count > limit_ - offset) {
    RaiseFailure(DosError::DeviceIoError, "ReadFatVolume");
  }
  disk_->Read(start_ + offset, buffer, count);
}

unsigned char ImageVolume::FatByte(uint64_t at) const {
  if (fatCache_.empty()) {
    uint64_t windows = (layout_.fatBytes + kFatWindowBytes - 1) / kFatWindowBytes;
    fatCache_.resize(std::min(windows, kFatCacheSlots));
  }
  uint64_t number = at / kFatWindowBytes;
  FatWindow& window = fatCache_[number % fatCache_.size()];
  if (window.number != number) {
    uint64_t start = number * kFatWindowBytes;
    window.number = UINT64_MAX;
    window.bytes.resize(std::min(kFatWindowBytes, layout_.fatBytes - start));
    Read(layout_.fatOffset + start, window.bytes.data(), window.bytes.size());
    window.number = number;
  }
  return window.bytes[at - number * kFatWindowBytes];
}

uint32_t ImageVolume::FatEntry(uint32_t cluster) const {
  switch (layout_.type) {
    case FatType::Fat12: {
      // Two entries share three bytes; an entry may straddle two windows.
      uint64_t at = cluster + cluster / 2;
      if (at + 2 > layout_.fatBytes) RaiseFailure(DosError::DeviceIoError, "ReadFat");
      uint32_t pair = uint32_t{FatByte(at)} | uint32_t{FatByte(at + 1)} << 8;
      return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
    }
    case FatType::Fat16: {
      uint64_t at = uint64_t{cluster} * 2;
      if (at + 2 > layout_.fatBytes) RaiseFailure(DosError::DeviceIoError, "ReadFat");
      return uint32_t{FatByte(at)} | uint32_t{FatByte(at + 1)} << 8;
    }
    case FatType::Fat32: {
      uint64_t at = uint64_t{cluster} * 4;
      if (at + 4 > layout_.fatBytes) RaiseFailure(DosError::DeviceIoError, "ReadFat");
      uint32_t value = 0;
      for (unsigned i = 4; i-- > 0;) value = value << 8 | FatByte(at + i);
      return value & 0x0FFFFFFF;  // the top four bits are reserved
    }
  }
  return 0;
}

bool ImageVolume::IsEndOfChain(uint32_t value) const {
  switch (layout_.type) {
    case FatType::Fat12:
      return value >= 0xFF8;
    case FatType::Fat16:
      return value >= 0xFFF8;
    case FatType::Fat32:
      return value >= 0x0FFFFFF8;
  }
  return false;
}

// The chain of a file must hold exactly as many clusters as its size needs and then end;
// a loop never ends, so it shows as a chain longer than the size.
std::vector<uint32_t> ImageVolume::FileChain(uint32_t firstCluster, uint32_t size) const {
  uint64_t needed = (uint64_t{size} + layout_.clusterBytes - 1) / layout_.clusterBytes;
  if (needed == 0) {
    if (firstCluster != 0) RaiseFailure(DosError::DeviceIoError, "OpenFatFile");
    return {};
  }
  if (needed > layout_.maxCluster - 1) RaiseFailure(DosError::DeviceIoError, "OpenFatFile");
  std::vector<uint32_t> chain;
  chain.reserve(needed);
  uint32_t cluster = firstCluster;
  while (true) {
    if (!IsInRange(cluster)) RaiseFailure(DosError::DeviceIoError, "OpenFatFile");
    chain.push_back(cluster);
    cluster = FatEntry(cluster);
    if (chain.size() == needed) break;
  }
  if (!IsEndOfChain(cluster)) RaiseFailure(DosError::DeviceIoError, "OpenFatFile");
  return chain;
}

Directory ImageVolume::RootDirectory() const { return Directory{layout_.rootCluster}; }

Scan ImageVolume::ScanEntries(const unsigned char* entries, size_t bytes, uint64_t offset,
                              const ShortName& name, DirectoryEntry& found) const {
  for (size_t at = 0; at + kEntryBytes <= bytes; at += kEntryBytes) {
    const unsigned char* entry = entries + at;
    if (entry[0] == 0x00) return Scan::End;
    if (entry[0] == kEntryDeleted) continue;
    unsigned char attributes = entry[11];
    if (attributes == kAttributeLongName || (attributes & kAttributeVolumeLabel)) continue;
    if (EntryShortName(entry) != name) continue;
    found.attributes = attributes;
    // The high word of the first cluster exists on FAT32 only; FAT12/16 reserve those bytes.
    found.firstCluster = Le16(entry + 0x1A);
    if (layout_.type == FatType::Fat32) found.firstCluster |= Le16(entry + 0x14) << 16;
    found.size = Le32(entry + 0x1C);
    found.offset = offset + at;
    return Scan::Found;
  }
  return Scan::Continue;
}

std::optional<DirectoryEntry> ImageVolume::FindInFixedRoot(const ShortName& name) const {
  std::vector<unsigned char> piece(std::min<size_t>(kRootPieceBytes, layout_.rootBytes));
  DirectoryEntry found;
  for (uint64_t at = 0; at < layout_.rootBytes; at += piece.size()) {
    size_t bytes = static_cast<size_t>(std::min<uint64_t>(piece.size(), layout_.rootBytes - at));
    Read(layout_.rootOffset + at, piece.data(), bytes);
    Scan scan = ScanEntries(piece.data(), bytes, layout_.rootOffset + at, name, found);
    if (scan == Scan::Found) return found;
    if (scan == Scan::End) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<DirectoryEntry> ImageVolume::FindInChain(uint32_t firstCluster,
                                                       const ShortName& name) const {
  uint64_t maxSteps =
      std::min<uint64_t>(layout_.maxCluster - 1, kMaxDirectoryBytes / layout_.clusterBytes + 1);
  std::vector<unsigned char> cluster(layout_.clusterBytes);
  DirectoryEntry found;
  uint32_t current = firstCluster;
  for (uint64_t step = 0; step < maxSteps; ++step) {
    if (!IsInRange(current)) RaiseFailure(DosError::DeviceIoError, "ReadFatDirectory");
    uint64_t offset = ClusterOffset(layout_, current);
    Read(offset, cluster.data(), cluster.size());
    Scan scan = ScanEntries(cluster.data(), cluster.size(), offset, name, found);
    if (scan == Scan::Found) return found;
    if (scan == Scan::End) return std::nullopt;
    current = FatEntry(current);
    if (IsEndOfChain(current)) return std::nullopt;
  }
  // Longer than any directory may be: the chain loops or is damaged.
  RaiseFailure(DosError::DeviceIoError, "ReadFatDirectory");
}

std::optional<DirectoryEntry> ImageVolume::FindEntry(Directory directory,
                                                     const ShortName& name) const {
  if (directory.firstCluster == 0) return FindInFixedRoot(name);
  return FindInChain(directory.firstCluster, name);
}

FatFile ImageVolume::OpenFile(const std::vector<std::string>& path) const {
  if (path.empty()) RaiseFailure(DosError::PathFileAccess, "OpenFatFile");
  Directory directory = RootDirectory();
  for (size_t i = 0; i < path.size(); ++i) {
    bool isLast = i + 1 == path.size();
    std::optional<ShortName> name = PackShortName(path[i]);
    std::optional<DirectoryEntry> entry = name ? FindEntry(directory, *name) : std::nullopt;
    if (!entry) {
      RaiseFailure(isLast ? DosError::FileNotFound : DosError::PathNotFound, "OpenFatFile");
    }
    bool isDirectory = (entry->attributes & kAttributeDirectory) != 0;
    if (isDirectory && isLast) RaiseFailure(DosError::PathFileAccess, "OpenFatFile");
    if (!isDirectory && !isLast) RaiseFailure(DosError::PathNotFound, "OpenFatFile");
    if (!isDirectory) {
      return FatFile{entry->size, FileChain(entry->firstCluster, entry->size),
                     start_ + entry->offset};
    }
    // A subdirectory's ".." names the root by cluster 0.
    directory = entry->firstCluster == 0 ? RootDirectory() : Directory{entry->firstCluster};
  }
  RaiseFailure(DosError::PathFileAccess, "OpenFatFile");
}

size_t ImageVolume::ReadFile(const FatFile& file, uint32_t offset, unsigned char* buffer,
                             size_t count) const {
  if (offset >= file.size) return 0;
  size_t total = std::min<size_t>(count, file.size - offset);
  const uint64_t clusterBytes = layout_.clusterBytes;
  size_t done = 0;
  while (done < total) {
    uint64_t position = uint64_t{offset} + done;
    uint64_t index = position / clusterBytes;
    uint64_t within = position % clusterBytes;
    uint64_t remaining = total - done;
    if (index >= file.clusters.size()) RaiseFailure(DosError::DeviceIoError, "ReadFatFile");
    // Consecutive clusters are read with one call: the common case of an unfragmented file.
    uint64_t last = std::min<uint64_t>((within + remaining - 1) / clusterBytes + index,
                                       file.clusters.size() - 1);
    uint64_t end = index;
    while (end < last && file.clusters[end + 1] == file.clusters[end] + 1) ++end;
    if (!IsInRange(file.clusters[index]) || !IsInRange(file.clusters[end])) {
      RaiseFailure(DosError::DeviceIoError, "ReadFatFile");
    }
    size_t bytes =
        static_cast<size_t>(std::min(remaining, (end - index + 1) * clusterBytes - within));
    Read(ClusterOffset(layout_, file.clusters[index]) + within, buffer + done, bytes);
    done += bytes;
  }
  return total;
}

// The volume at sector 0 of the image, or else the first DOS partition of its MBR.
std::pair<uint64_t, FatLayout> LocateVolume(const VirtualDisk& disk, uint64_t imageBytes,
                                            std::array<unsigned char, 512>& sector0) {
  if (imageBytes < sector0.size()) RaiseFailure(DosError::DeviceIoError, "OpenFatVolume");
  disk.Read(0, sector0.data(), sector0.size());
  if (std::optional<FatLayout> layout = DecodeBootSector(sector0.data())) return {0, *layout};
  std::optional<DosPartition> partition = FindDosPartition(sector0.data());
  if (!partition) RaiseFailure(DosError::DeviceIoError, "OpenFatVolume");
  uint64_t start = partition->firstSector * kTableSectorBytes;
  if (start > imageBytes || imageBytes - start < sector0.size()) {
    RaiseFailure(DosError::DeviceIoError, "OpenFatVolume");
  }
  disk.Read(start, sector0.data(), sector0.size());
  std::optional<FatLayout> layout = DecodeBootSector(sector0.data());
  // The volume must fit its partition: nothing outside it is ever read.
  if (!layout || layout->volumeBytes > partition->sectorCount * kTableSectorBytes) {
    RaiseFailure(DosError::DeviceIoError, "OpenFatVolume");
  }
  return {start, *layout};
}

bool Fits(uint64_t offset, uint64_t bytes, uint64_t limit) {
  return offset <= limit && bytes <= limit - offset;
}

}  // namespace

std::unique_ptr<FatVolume> FatVolume::Open(const std::string& hostPath) {
  std::unique_ptr<VirtualDisk> disk = OpenVirtualDisk(hostPath);
  uint64_t imageBytes = disk->Size();
  std::array<unsigned char, 512> sector0{};
  auto [start, layout] = LocateVolume(*disk, imageBytes, sector0);
  // A truncated image may still serve the files that lie before its end, but the FAT and the
  // fixed root directory must be whole.
  uint64_t limit = std::min(layout.volumeBytes, imageBytes - start);
  if (!Fits(layout.fatOffset, layout.fatBytes, limit) ||
      !Fits(layout.rootOffset, layout.rootBytes, limit)) {
    RaiseFailure(DosError::DeviceIoError, "OpenFatVolume");
  }
  return std::make_unique<ImageVolume>(std::move(disk), start, limit, layout, sector0);
}
