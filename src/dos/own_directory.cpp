// Descriptors 0-2, the lock of the current directory, and the removal and test of the
// program's own files there by name, never through a symbolic link.
#include "dos/own_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/wildcards.h"

namespace {

// The host names of the current directory that the DOS name denotes, without regard to case.
std::vector<std::string> HostNamesOf(std::string_view dosName) {
  std::vector<std::string> names;
  const std::string wanted = UpperDosName(dosName);
  DIR* directory = opendir(".");
  if (directory == nullptr) {
    names.emplace_back(dosName);  // an unreadable directory: the exact name only
    return names;
  }
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && UpperDosName(name) == wanted) names.push_back(name);
  }
  closedir(directory);
  return names;
}

bool LstatOf(const std::string& name, struct stat& info) {
  return fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

void OpenClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

DirectoryLock::DirectoryLock() {
  descriptor_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0) return;  // a directory that cannot be opened cannot be locked either
  if (flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    static const char kWaiting[] =
        "KX-SHW.EXE: another run is using this directory; waiting for it to end.\n";
    ssize_t ignored = write(STDERR_FILENO, kWaiting, sizeof kWaiting - 1);
    (void)ignored;
    while (flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

DirectoryLock::~DirectoryLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool RemoveOwnFile(std::string_view name) {
  bool allGone = true;
  for (const std::string& hostName : HostNamesOf(name)) {
    struct stat info{};
    if (!LstatOf(hostName, info)) {
      if (errno != ENOENT) allGone = false;
      continue;
    }
    if (S_ISDIR(info.st_mode) || unlinkat(AT_FDCWD, hostName.c_str(), 0) != 0) allGone = false;
  }
  return allGone;
}

void RemoveOwnLinks(std::string_view name) {
  for (const std::string& hostName : HostNamesOf(name)) {
    struct stat info{};
    if (LstatOf(hostName, info) && S_ISLNK(info.st_mode)) unlinkat(AT_FDCWD, hostName.c_str(), 0);
  }
}

bool OwnRegularFileExists(std::string_view name) {
  struct stat info{};
  return LstatOf(std::string(name), info) && S_ISREG(info.st_mode);
}
