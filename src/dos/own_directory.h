// The program's own directory (the current directory) and its standard descriptors, as a run
// holds them from start to end: descriptors 0-2 are never left closed, one run at a time holds
// the directory, and its own files are removed or tested by name without following a link.
#pragma once

#include <string_view>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens later takes its place (its bytes would be read as keys, or the screen written into it).
void OpenClosedStandardDescriptors();

// An exclusive lock on the current directory, held until the object goes. A run that finds
// the lock held by another says so once on standard error and waits for it.
class DirectoryLock {
 public:
  DirectoryLock();
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int descriptor_ = -1;
};

// Removes every entry of the current directory that the bare name denotes (without regard to
// case) and that is no directory, read-only or not; a symbolic link is removed itself, never
// followed. True when no such entry is left.
bool RemoveOwnFile(std::string_view name);
// The same for symbolic links only: a file of that name stays.
void RemoveOwnLinks(std::string_view name);
// True when the exact name is a regular file of the current directory (a link is not).
bool OwnRegularFileExists(std::string_view name);
