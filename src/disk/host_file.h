// Host files as the disk, FAT and DOS file layers read them: a descriptor that closes itself,
// and reads at an offset that go on after signals and short reads.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

// Opens a file of drive C: (the drive itself, a container's extent, parent or backing file)
// for reading so that nothing can make it wait: a FIFO, a socket or a terminal is opened
// without blocking and refused, as is anything but a regular file or a block device. An
// invalid descriptor when it cannot be opened or is refused.
HostDescriptor OpenDriveFile(const std::string& path);

// A name of the very file open on the descriptor (/proc/self/fd/N), for a library that opens
// files by name: whatever the path names by then, the library opens the file that was checked.
// The path itself where the host has no such names. Valid while the descriptor stays open.
std::string NameOfOpenFile(const HostDescriptor& file, const std::string& path);

// Reads count bytes from offset with pread: fewer only where the file ends, -1 on an I/O
// error (errno tells which).
ssize_t ReadFullyAt(int descriptor, uint64_t offset, unsigned char* buffer, size_t count);
