// kx-guard's own files, in folders others may share: every file is created new (O_EXCL,
// O_NOFOLLOW) under a fresh hidden name and renamed into place, so that nothing is ever
// written through a link planted in its way, and a reader never sees half a file.
// Functions taking a folder descriptor name files relative to it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// A file just created under a fresh name; the descriptor is open for writing.
struct NewFile {
  int fd;
  std::string name;
};

// Creates ".PREFIX.XXXXXX" (random) in the folder; nullopt with errno set when it cannot.
std::optional<NewFile> CreateHidden(int folderFd, std::string_view prefix, mode_t mode);

// Writes all of TEXT; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view text);

// Writes TEXT to a new hidden file and renames it to NAME; false with errno set.
bool ReplaceFile(int folderFd, const std::string& name, std::string_view text, mode_t mode);

// The first line of a small plain file, read without following a link or waiting on a FIFO;
// nullopt when it is not a plain file or cannot be read.
std::optional<std::string> ReadFirstLine(int folderFd, const char* name);

// The whole of a small plain file, as ReadFirstLine reads it.
std::optional<std::string> ReadPlainFile(int folderFd, const char* name);

// True when NAME is absent or a plain file (not a link, a FIFO or a folder).
bool IsPlainOrAbsent(int folderFd, const char* name);

// Removes NAME in the folder and everything below it, never following a link.
void RemoveTree(int folderFd, const std::string& name);

// Copies the open file FROM (from its start, whatever its offset) to a new file NAME in the folder; false with errno set (and
// nothing left) when it cannot.
bool CopyInto(int fromFd, int folderFd, const char* name, mode_t mode);

// Renames NAME to "NAME.STAMP" in the folder, or "NAME.STAMP-2" and so on where that is taken;
// returns the new name, an empty one when NAME is not there, or nullopt with errno set.
std::optional<std::string> RenameAside(int folderFd, const char* name, const std::string& stamp);
