// A guard of the collection opened for a run: its folder checked safe to run (the caller's
// own, writable by no one else, its program likewise, kx-guard's own files plain files), then
// its lock taken, then the guard found still in place and its drive read. The lock is the
// guard's kx-guard.lock, held with flock for as long as this object lives.
#pragma once

#include <optional>
#include <string>

#include "collection.h"
#include "task_loop.h"

class LockedGuard {
 public:
  LockedGuard(const Collection& collection, std::string name);
  ~LockedGuard();
  LockedGuard(const LockedGuard&) = delete;
  LockedGuard& operator=(const LockedGuard&) = delete;

  // Opens the folder and its lock file: nullopt, or why the guard cannot be run.
  std::optional<std::string> Open();
  // Takes the lock: nullopt once it is held, or a waiter, a child process that waits for it
  // (the lock is then held once the waiter has ended with status 0).
  std::optional<Child> Lock();
  // After the lock: nullopt, or why the guard cannot be run now. WAITER: the waiter's status.
  std::optional<std::string> Confirm(std::optional<int> waiterStatus = std::nullopt);

  // Lets the lock go and closes the folder, once the guard's run is over.
  void Release();

  int FolderFd() const { return folderFd_; }
  const std::string& Drive() const { return drive_; }
  const std::string& Path() const { return path_; }

 private:
  const Collection& collection_;
  std::string name_;
  std::string path_;
  int folderFd_ = -1;
  int lockFd_ = -1;
  std::string drive_;
};

// Opens the guard's lock file as LockedGuard does; -1 when it cannot.
int OpenLockFile(int folderFd);
