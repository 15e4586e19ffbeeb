// Descriptors 0-2, the lock of the current directory, and the removal and test of the
// program's own files there by name, never through a symbolic link.
#include "dos/own_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/standard_error.h"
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

int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Only the user running may open it: no other user can hold the lock.
bool IsPrivateFileOfOurs(int descriptor) {
  struct stat info{};
  return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The lock file, opened (created where missing) without following a link and without
// waiting on whatever it is; anything in its place that is not the user's private regular
// file is removed and the file made anew. -1 where that cannot be done.
int OpenLockFile() {
  const std::string name(kLockFileName);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                                                  O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0 && errno != ELOOP) return -1;
    if (descriptor >= 0 && IsPrivateFileOfOurs(descriptor)) return descriptor;
    if (descriptor >= 0) close(descriptor);
    if (unlinkat(AT_FDCWD, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  return -1;
}

// True when the lock file's name still denotes the file open on the descriptor.
bool NameIsFile(int descriptor) {
  struct stat open{};
  struct stat named{};
  return fstat(descriptor, &open) == 0 && LstatOf(std::string(kLockFileName), named) &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes the lock, waiting for another run until the deadline; says once that it waits.
bool LockedBefore(int descriptor, int64_t deadline, bool& told) {
  constexpr timespec kStep{0, 20 * 1000 * 1000};
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;  // a file system without locks
    if (MonotonicMilliseconds() >= deadline) return false;
    if (!told) {
      SayOnStandardError("another run is using this directory; waiting for it to end.");
      told = true;
    }
    nanosleep(&kStep, nullptr);
  }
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
  const int64_t deadline = MonotonicMilliseconds() + kLockWaitSeconds * int64_t{1000};
  bool told = false;
  for (;;) {
    const int descriptor = OpenLockFile();
    if (descriptor < 0) return;  // a directory the user may not write: nothing to lock
    if (!LockedBefore(descriptor, deadline, told)) {
      close(descriptor);
      static_assert(kLockWaitSeconds == 10, "the line below says how long the wait was");
      SayOnStandardError("the other run did not end within 10 seconds; this run checks nothing.");
      gaveUp_ = true;
      return;
    }
    // The run before may have removed the file between our opening and our lock: then the
    // lock is on a file no other run can find, and the name is taken again (until the
    // deadline: a file system whose names and files never agree keeps the lock it has).
    if (NameIsFile(descriptor) || MonotonicMilliseconds() >= deadline) {
      descriptor_ = descriptor;
      return;
    }
    close(descriptor);
  }
}

// The file goes while it is still locked, so that a run that finds it afterwards finds a new
// one, and one that had opened this one sees that it is gone.
DirectoryLock::~DirectoryLock() {
  if (descriptor_ < 0) return;
  if (NameIsFile(descriptor_)) unlinkat(AT_FDCWD, std::string(kLockFileName).c_str(), 0);
  close(descriptor_);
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
