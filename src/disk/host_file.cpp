/*
 * Moves, closes and opens read-only host descriptors, with -1 standing for none. A drive file is
 * checked through its open descriptor, not its path, so a path replaced meanwhile cannot change
 * what was checked. Reads use pread, which leaves the file position alone.
 */
#include "disk/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its closed number.
  if (this == &other) return *this;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = other.Release();
  return *this;
}

HostDescriptor::~HostDescriptor() {
  if (descriptor_ >= 0) close(descriptor_);
}

int HostDescriptor::Release() { return std::exchange(descriptor_, -1); }

HostDescriptor OpenDriveFile(const std::string& path) {
  HostDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return file;
  struct stat info{};
  if (fstat(file.Get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    return HostDescriptor();
  }
  // Reads of a regular file or a block device never wait for a writer: the flag only
  // mattered for the opening.
  fcntl(file.Get(), F_SETFL, O_RDONLY);
  return file;
}

std::string NameOfOpenFile(const HostDescriptor& file, const std::string& path) {
  const std::string name = "/proc/self/fd/" + std::to_string(file.Get());
  struct stat named{};
  struct stat open{};
  // Device and inode must both match, since an inode number is unique just within its device.
  if (stat(name.c_str(), &named) != 0 || fstat(file.Get(), &open) != 0 ||
      named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
    return path;
  }
  return name;
}

ssize_t ReadFullyAt(int descriptor, uint64_t offset, unsigned char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    // If 200 of 512 bytes arrive, the next call asks for 312 at offset + 200.
    ssize_t n = pread(descriptor, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // An error discards the count of bytes already read.
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
