// The program's own directory (the current directory) and its standard descriptors, as a run
// holds them from start to end: descriptors 0-2 are never left closed, one run at a time holds
// the directory, and its own files are removed or tested by name without following a link.
#pragma once

#include <string_view>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens later takes its place (its bytes would be read as keys, or the screen written into it).
void OpenClosedStandardDescriptors();

// The lock file of the current directory: created by the run (never through a link), readable
// and writable by the user running alone, locked (flock) and removed again at the run's end.
inline constexpr std::string_view kLockFileName = "KX_LOCK";
// How long a run waits for another run in the same directory before it gives up.
inline constexpr int kLockWaitSeconds = 10;

// An exclusive lock of the current directory through its lock file, held until the object
// goes. A run that finds the lock held by another says so once on standard error and waits,
// at most kLockWaitSeconds; then it says so again and GaveUp(). A directory where the lock file
// cannot be made (one the user may not write) is not locked: no run can write there.
// A lock file that is not the user's own private regular file is replaced.
class DirectoryLock {
 public:
  DirectoryLock();
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool GaveUp() const { return gaveUp_; }

 private:
  int descriptor_ = -1;
  bool gaveUp_ = false;
};

// Removes every entry of the current directory that the bare name denotes (without regard to
// case) and that is no directory, read-only or not; a symbolic link is removed itself, never
// followed. True when no such entry is left.
bool RemoveOwnFile(std::string_view name);
// The same for symbolic links only: a file of that name stays.
void RemoveOwnLinks(std::string_view name);
// True when the exact name is a regular file of the current directory (a link is not).
bool OwnRegularFileExists(std::string_view name);
