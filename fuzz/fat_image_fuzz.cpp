// Fuzz target: a disk image as drive C:, the whole way from the partition table or boot
// sector to a file's bytes. Any input must end in data or a failure code, never in a crash,
// a hang or a read outside the image.
#include <cstdint>

#include "base/failure.h"
#include "fuzz_input.h"
#include "fat/fat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputFile input(data, size);
  if (input.path().empty()) return 0;
  try {
    auto volume = FatVolume::Open(input.path());
    volume->ReadSector0();
    ReadWhole(*volume, {"IO.SYS"});
    ReadWhole(*volume, {"msdos.sys"});
    ReadWhole(*volume, {"COMMAND.COM"});
    ReadWhole(*volume, {"DOS", "COMMAND.COM"});
  } catch (const Failure&) {
  }
  return 0;
}
