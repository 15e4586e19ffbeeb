// Disk images for the FAT volume tests, made by Debian's own tools (mkfs.fat, mtools) in a
// temporary directory, plus the byte surgery that damages them. Volume offsets are bytes
// from the image's first byte; geometry is read from the image's own boot sector.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/host_tools.h"

namespace fat_test {

using Bytes = std::vector<unsigned char>;

// A directory made at run time and removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-fat-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line with its output kept in a log beside the images; a failing tool
// stops the test with that log, a tool that is not installed skips it.
inline void RunTool(const TempDir& dir, const std::string& commandLine) {
  RequireHostTool(commandLine.substr(0, commandLine.find(' ')));
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::string log = dir.File("tool.log");
  int status = std::system((commandLine + " >" + Quote(log) + " 2>&1").c_str());
  if (status == 0) return;
  std::ifstream in(log);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  throw std::runtime_error("tool failed: " + commandLine + "\n" + output);
}

inline Bytes PatternBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(generator());
  return bytes;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path, uint64_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  Bytes bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void Patch(const std::string& path, uint64_t offset, const Bytes& bytes) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Le(uint64_t value, unsigned width) {
  Bytes bytes(width);
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return bytes;
}

inline uint64_t ReadLe(const std::string& path, uint64_t offset, unsigned width) {
  Bytes bytes = ReadBytes(path, offset, width);
  uint64_t value = 0;
  for (unsigned i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// Copies an image, leaving the holes of a sparse one as holes.
inline void CopyImage(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  Bytes block(64 * 1024);
  uint64_t size = 0;
  while (
      in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size())) ||
      in.gcount() > 0) {
    auto got = static_cast<size_t>(in.gcount());
    bool zero = std::all_of(block.begin(), block.begin() + static_cast<long>(got),
                            [](unsigned char b) { return b == 0; });
    if (!zero) {
      out.seekp(static_cast<std::streamoff>(size));
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(got));
    }
    size += got;
  }
  out.close();
  std::filesystem::resize_file(to, size);
}

// Writes primary entry `slot` of an MBR (sector units of 512 bytes) and its signature.
inline void WritePartitionEntry(const std::string& image, unsigned slot, unsigned type,
                                uint64_t firstSector, uint64_t sectorCount) {
  uint64_t entry = 0x1BE + 16 * slot;
  Patch(image, entry + 4, {static_cast<unsigned char>(type)});
  Patch(image, entry + 8, Le(firstSector, 4));
  Patch(image, entry + 12, Le(sectorCount, 4));
  Patch(image, 0x1FE, {0x55, 0xAA});
}

// Where the parts of a FAT volume lie, read from its boot sector the plain way.
struct Geometry {
  uint64_t volume = 0;
  unsigned bits = 0;  // 12, 16 or 32
  uint64_t bytesPerSector = 0;
  uint64_t clusterBytes = 0;
  uint64_t fat = 0;  // the first FAT
  uint64_t fatBytes = 0;
  uint64_t root = 0;  // fixed root of FAT12/16, else the root cluster's data
  uint64_t data = 0;
  uint32_t rootCluster = 0;
  uint64_t clusters = 0;

  uint64_t Cluster(uint32_t n) const { return data + (n - 2) * clusterBytes; }
};

inline Geometry ReadGeometry(const std::string& image, uint64_t volume = 0) {
  auto field = [&](unsigned offset, unsigned width) {
    return ReadLe(image, volume + offset, width);
  };
  Geometry g;
  g.volume = volume;
  g.bytesPerSector = field(0x0B, 2);
  g.clusterBytes = g.bytesPerSector * field(0x0D, 1);
  uint64_t reserved = field(0x0E, 2);
  uint64_t fats = field(0x10, 1);
  uint64_t rootEntries = field(0x11, 2);
  uint64_t total = field(0x13, 2) != 0 ? field(0x13, 2) : field(0x20, 4);
  uint64_t fatSectors = field(0x16, 2) != 0 ? field(0x16, 2) : field(0x24, 4);
  uint64_t rootSectors = (rootEntries * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  uint64_t dataSector = reserved + fats * fatSectors + rootSectors;
  g.clusters = (total - dataSector) / field(0x0D, 1);
  g.bits = g.clusters < 4085 ? 12 : g.clusters < 65525 ? 16 : 32;
  g.fat = volume + reserved * g.bytesPerSector;
  g.fatBytes = fatSectors * g.bytesPerSector;
  g.data = volume + dataSector * g.bytesPerSector;
  g.root = volume + (reserved + fats * fatSectors) * g.bytesPerSector;
  if (g.bits == 32) {
    g.rootCluster = static_cast<uint32_t>(field(0x2C, 4));
    g.root = g.Cluster(g.rootCluster);
  }
  return g;
}

inline uint32_t FatEntry(const std::string& image, const Geometry& g, uint32_t n) {
  if (g.bits == 16) return static_cast<uint32_t>(ReadLe(image, g.fat + 2 * n, 2));
  if (g.bits == 32) return static_cast<uint32_t>(ReadLe(image, g.fat + 4 * n, 4)) & 0x0FFFFFFF;
  uint32_t pair = static_cast<uint32_t>(ReadLe(image, g.fat + n + n / 2, 2));
  return (n & 1) ? pair >> 4 : pair & 0xFFF;
}

// Sets entry n in the first FAT only: the copy DOS reads.
inline void SetFatEntry(const std::string& image, const Geometry& g, uint32_t n, uint32_t value) {
  if (g.bits == 16) return Patch(image, g.fat + 2 * n, Le(value, 2));
  if (g.bits == 32) return Patch(image, g.fat + 4 * n, Le(value, 4));
  uint64_t at = g.fat + n + n / 2;
  uint32_t pair = static_cast<uint32_t>(ReadLe(image, at, 2));
  pair = (n & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
  Patch(image, at, Le(pair, 2));
}

// The offset of the directory entry named by its 11-byte form within the first
// `bytes` bytes of a directory starting at `directory`.
inline std::optional<uint64_t> FindEntry(const std::string& image, uint64_t directory,
                                         const std::string& name11, uint64_t bytes = 4096) {
  Bytes dir = ReadBytes(image, directory, bytes);
  for (size_t at = 0; at + 32 <= dir.size(); at += 32) {
    if (std::equal(name11.begin(), name11.end(), dir.begin() + at)) return directory + at;
  }
  return std::nullopt;
}

inline uint32_t EntryCluster(const std::string& image, uint64_t entry) {
  return static_cast<uint32_t>(ReadLe(image, entry + 0x1A, 2) | ReadLe(image, entry + 0x14, 2)
                                                                    << 16);
}

}  // namespace fat_test
