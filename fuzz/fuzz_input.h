// What the fuzz targets that read a disk share: the input as a file of its own (a memory
// file, named through /proc/self/fd) and a file of a FAT volume read to its end, where a
// failure code is as good an end as the last byte.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fat/fat_volume.h"

// The input bytes as a host file, closed when it goes; path() is empty when none was made.
class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) : fd_(memfd_create("input", MFD_CLOEXEC)) {
    if (fd_ >= 0 && size > 0 && write(fd_, data, size) != static_cast<ssize_t>(size)) {
      close(fd_);
      fd_ = -1;
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  std::string path() const { return fd_ < 0 ? "" : "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

inline void ReadWhole(const FatVolume& volume, const std::vector<std::string>& path) {
  try {
    FatFile file = volume.OpenFile(path);
    unsigned char buffer[4096];
    uint32_t offset = 0;
    while (size_t got = volume.ReadFile(file, offset, buffer, sizeof buffer)) {
      offset += static_cast<uint32_t>(got);
    }
  } catch (const Failure&) {
  }
}
