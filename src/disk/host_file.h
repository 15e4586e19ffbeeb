// Host files as the disk, FAT and DOS file layers read them: a descriptor that closes itself,
// and reads at an offset that go on after signals and short reads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A host file descriptor, closed when the owner goes.
class HostDescriptor {
 public:
  HostDescriptor() = default;
  explicit HostDescriptor(int descriptor) : descriptor_(descriptor) {}
  HostDescriptor(HostDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  HostDescriptor& operator=(HostDescriptor&& other) noexcept;
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;
  ~HostDescriptor();

  int Get() const { return descriptor_; }
  int Release();
  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// Reads count bytes from offset with pread: fewer only where the file ends, -1 on an I/O
// error (errno tells which).
ssize_t ReadFullyAt(int descriptor, uint64_t offset, unsigned char* buffer, size_t count);
