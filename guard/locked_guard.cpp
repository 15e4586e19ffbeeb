// LockedGuard: every look at the guard goes through the folder's descriptor, opened without
// following a link, so that what was checked is what is run.
#include "locked_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "guard_files.h"
#include "own_files.h"

namespace {

bool SafeOwner(const struct stat& info) {
  return info.st_uid == geteuid() && (info.st_mode & S_IWOTH) == 0;
}

// The program file may be missing (the run then says so), but never another's or a link.
bool SafeProgram(int folderFd) {
  struct stat info;
  if (fstatat(folderFd, kProgramFile, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && SafeOwner(info);
}

}  // namespace

int OpenLockFile(int folderFd) {
  return openat(folderFd, kLockFile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

LockedGuard::LockedGuard(const Collection& collection, std::string name)
    : collection_(collection), name_(std::move(name)), path_(collection.PathOf(name_)) {}

LockedGuard::~LockedGuard() { Release(); }

void LockedGuard::Release() {
  if (lockFd_ >= 0) close(lockFd_);
  if (folderFd_ >= 0) close(folderFd_);
  lockFd_ = -1;
  folderFd_ = -1;
}

std::optional<std::string> LockedGuard::Open() {
  folderFd_ = openat(collection_.Fd(), name_.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd_ < 0) return "the guard was removed";
  struct stat folder;
  if (fstat(folderFd_, &folder) != 0 || !SafeOwner(folder) || !SafeProgram(folderFd_)) {
    return "unsafe permissions";
  }
  for (const char* own : {kDriveFile, kLockFile, kLogFile}) {
    if (!IsPlainOrAbsent(folderFd_, own)) return "unsafe file " + path_ + "/" + own;
  }
  lockFd_ = OpenLockFile(folderFd_);
  if (lockFd_ < 0) return "cannot write " + path_ + "/" + kLockFile;
  return std::nullopt;
}

std::optional<Child> LockedGuard::Lock() {
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  // The lock belongs to the open file, which the waiter shares: once the waiter holds it,
  // so does kx-guard, after the waiter has gone. The waiter keeps no other descriptor open,
  // or it would hold the other guards' locks as long as it waits.
  pid_t pid = fork();
  if (pid == 0) {
    if (lockFd_ > 0) close_range(0, static_cast<unsigned>(lockFd_) - 1, 0);
    close_range(static_cast<unsigned>(lockFd_) + 1, ~0u, 0);
    _exit(flock(lockFd_, LOCK_EX) == 0 ? 0 : 1);
  }
  if (pid > 0) return Child{.pid = pid};
  flock(lockFd_, LOCK_EX);  // no waiter to be had: waits here
  return std::nullopt;
}

std::optional<std::string> LockedGuard::Confirm(std::optional<int> waiterStatus) {
  if (waiterStatus && !(WIFEXITED(*waiterStatus) && WEXITSTATUS(*waiterStatus) == 0)) {
    return "cannot lock " + path_ + "/" + kLockFile;
  }
  struct stat held, named;
  bool inPlace = fstat(folderFd_, &held) == 0 &&
                 fstatat(collection_.Fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
                 collection_.IsGuard(name_);
  if (!inPlace) return "the guard was removed";
  std::optional<std::string> drive = ReadFirstLine(folderFd_, kDriveFile);
  if (!drive || drive->empty()) return "no drive in " + path_ + "/" + kDriveFile;
  drive_ = *drive;
  return std::nullopt;
}
