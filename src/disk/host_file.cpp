#include "disk/host_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
  if (this == &other) return *this;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = other.Release();
  return *this;
}

HostDescriptor::~HostDescriptor() {
  if (descriptor_ >= 0) close(descriptor_);
}

int HostDescriptor::Release() { return std::exchange(descriptor_, -1); }

ssize_t ReadFullyAt(int descriptor, uint64_t offset, unsigned char* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(descriptor, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
