// A virtual disk: the bytes of a whole disk (or a bare volume) as a machine sees them, read
// at byte offsets from its first byte. Below it lie a raw image file or block device, or the
// container an emulator keeps (VHD, VMDK, qcow2), told apart by their signatures. A disk is
// only ever read: nothing is opened for writing, locked or changed.
// A read that cannot be served (past the end, a host I/O error, a damaged container) raises 57.
#pragma once

#include <cstddef>
#include <cstdint>

class VirtualDisk {
 public:
  virtual ~VirtualDisk() = default;

  // Bytes of the disk: for a raw image its length, for a container its virtual size.
  virtual uint64_t Size() const = 0;
  // Exactly count bytes from offset, or failure 57; never a part.
  virtual void Read(uint64_t offset, unsigned char* buffer, size_t count) const = 0;
};
