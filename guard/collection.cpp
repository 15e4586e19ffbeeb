// Collection: the folder opened once; guards are looked up relative to it.
#include "collection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fatal.h"
#include "guard_files.h"

// Decides what counts as a guard and lists the guards. Collection holds one descriptor for its
// whole life, and lookups are relative to it, so they stay in the same folder even if its path is
// renamed. GuardNames applies the name rule first and then IsGuard, which looks at the disk.
bool IsGuardName(const std::string& name) {
  auto plain = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (name.empty() || name.size() > 200 || !plain(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return plain(c) || c == '.' || c == '_' || c == '+' || c == '@' || c == '-';
  });
}

Collection::Collection(std::string path) : path_(std::move(path)) {
  fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw Fatal("no collection folder " + path_);
}

Collection::~Collection() { close(fd_); }

bool Collection::IsGuard(const std::string& name) const {
  struct stat folder, drive;
  if (fstatat(fd_, name.c_str(), &folder, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(folder.st_mode)) return false;
  std::string driveFile = name + "/" + kDriveFile;
  return fstatat(fd_, driveFile.c_str(), &drive, 0) == 0 && S_ISREG(drive.st_mode);
}

std::vector<std::string> Collection::GuardNames() const {
  std::vector<std::string> names;
  // Opened anew because closedir closes the descriptor it was given, and because a dup of fd_
  // would share its read position, leaving a second listing to start at the end.
  int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (!dir) throw Fatal("cannot read the collection folder " + path_);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (IsGuardName(name) && IsGuard(name)) names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
