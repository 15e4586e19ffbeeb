// Fuzz target: a disk image as drive C:, the whole way from the partition table or boot
// sector to a file's bytes. Any input must end in data or a failure code, never in a crash,
// a hang or a read outside the image.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/failure.h"
#include "platform/fat/fat_volume.h"

static void ReadWhole(const FatVolume& volume, const std::vector<std::string>& path) {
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    auto volume = FatVolume::Open(path);
    volume->ReadSector0();
    ReadWhole(*volume, {"IO.SYS"});
    ReadWhole(*volume, {"msdos.sys"});
    ReadWhole(*volume, {"COMMAND.COM"});
    ReadWhole(*volume, {"DOS", "COMMAND.COM"});
  } catch (const Failure&) {
  }
  close(fd);
  return 0;
}
