// Safe creation, replacement, reading and removal of kx-guard's own files.
#include "own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>

namespace {

// The suffix need not be unique, since CreateHidden finds a clash through O_EXCL and asks again.
std::string RandomSuffix() {
  unsigned value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) value ^= static_cast<unsigned>(getpid());
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

// Prefix "log" gives a name such as ".log.0012ab3f". Only a name already taken is tried again, up
// to 100 times; another error ends the search at once. The caller owns the descriptor and has to
// close it.
std::optional<NewFile> CreateHidden(int folderFd, std::string_view prefix, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + std::string(prefix) + "." + RandomSuffix();
    int fd = openat(folderFd, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return NewFile{fd, name};
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A write may take only part of the text, so what is left is sent again until nothing remains.
// Empty text succeeds without a write.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The old NAME stays whole until the rename, which puts the complete new file in its place in one
// step; on failure the hidden file is removed.
bool ReplaceFile(int folderFd, const std::string& name, std::string_view text, mode_t mode) {
  std::optional<NewFile> file = CreateHidden(folderFd, name, mode);
  if (!file) return false;
  bool written = WriteAll(file->fd, text);
  int error = errno;
  // Some file systems report a failed write only on close, so this has to succeed before the
  // rename.
  if (close(file->fd) != 0) written = false;
  if (written && renameat(folderFd, file->name.c_str(), folderFd, name.c_str()) == 0) return true;
  error = errno ? errno : error;
  unlinkat(folderFd, file->name.c_str(), 0);
  errno = error;
  return false;
}

std::optional<std::string> ReadPlainFile(int folderFd, const char* name) {
  int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::string text;
  // Checks the opened descriptor and not the name, so the file examined is the one that is read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

std::optional<std::string> ReadFirstLine(int folderFd, const char* name) {
  std::optional<std::string> text = ReadPlainFile(folderFd, name);
  // Without a newline find returns npos and min keeps the whole text; "ab\ncd" is cut to min(5, 2)
  // = 2 characters, "ab".
  if (text) text->resize(std::min(text->size(), text->find('\n')));
  return text;
}

bool IsPlainOrAbsent(int folderFd, const char* name) {
  struct stat info;
  if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

void RemoveTree(int folderFd, const std::string& name) {
  // Files and links go here, a link without its target. Linux answers EISDIR for a folder, the
  // only case that goes on; other errors are dropped, so a caller that must know has to look
  // again, as RemoveCommand does.
  if (unlinkat(folderFd, name.c_str(), 0) == 0 || errno != EISDIR) return;
  int fd = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // From here the stream owns the descriptor, and closedir closes both.
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir) {
    while (dirent* entry = readdir(dir)) {
      std::string child = entry->d_name;
      if (child != "." && child != "..") RemoveTree(dirfd(dir), child);
    }
    closedir(dir);
  }
  // Succeeds only on an empty folder, so an entry that could not be removed keeps its parents too.
  unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

bool CopyInto(int fromFd, int folderFd, const char* name, mode_t mode) {
  int to = openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (to < 0) return false;
  bool copied = true;
  char buffer[65536];
  ssize_t got;
  off_t offset = 0;
  while (copied && (got = pread(fromFd, buffer, sizeof buffer, offset)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    // A failed read stops before the cast of its negative count, and the loop ends with copied
    // false.
    copied = got > 0 && WriteAll(to, std::string_view(buffer, static_cast<size_t>(got)));
    offset += got;
  }
  int error = errno;
  if (close(to) != 0) copied = false;
  if (copied) return true;
  unlinkat(folderFd, name, 0);
  errno = error;
  return false;
}

std::optional<std::string> RenameAside(int folderFd, const char* name, const std::string& stamp) {
  std::string aside = std::string(name) + "." + stamp;
  for (int number = 2; number < 1000; ++number) {
    // RENAME_NOREPLACE lets the kernel refuse a taken name in the same step, with no gap between a
    // check and the rename. The names tried are NAME.STAMP, then "-2" up to "-998".
    if (renameat2(folderFd, name, folderFd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == ENOENT) return std::string();
    if (errno != EEXIST) return std::nullopt;
    aside = std::string(name) + "." + stamp + "-" + std::to_string(number);
  }
  return std::nullopt;
}
