// remove: one guard deleted with everything in it, under its lock, so that a check that
// runs in it ends first; refused without --force while it holds its data file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "collection.h"
#include "commands.h"
#include "fatal.h"
#include "guard_files.h"
#include "locked_guard.h"
#include "own_files.h"

int RemoveCommand(const Options& options) {
  if (options.arguments.size() != 1) throw WrongUse("");
  Collection collection(options.collection);
  const std::string& name = options.arguments.front();
  std::string path = collection.PathOf(name);
  if (!IsGuardName(name) || !collection.IsGuard(name)) {
    throw Fatal(name + ": no such guard in " + collection.Path());
  }
  int folder = openat(collection.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat file;
  if (!options.force && folder >= 0 && fstatat(folder, kDataFile, &file, AT_SYMLINK_NOFOLLOW) == 0) {
    std::string why = "its data file KX-DAT.DAT is read-only";
    if (fstatat(folder, kFlagFile, &file, AT_SYMLINK_NOFOLLOW) == 0) {
      why += ", and its KX_FLAG says a change was found";
    }
    throw Fatal(name + ": " + why + "; remove --force deletes the guard with them");
  }
  int lock = folder < 0 ? -1 : OpenLockFile(folder);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw Fatal(name + ": cannot remove " + path);
  RemoveTree(collection.Fd(), name);
  close(lock);
  close(folder);
  if (fstatat(collection.Fd(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0) {
    throw Fatal(name + ": cannot remove " + path);
  }
  std::printf("%s removed\n", name.c_str());
  return 0;
}
