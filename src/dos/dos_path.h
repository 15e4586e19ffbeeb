// DOS path names as the program gives them: a bare or relative name ("KX-DAT.DAT",
// "SUB\NAME.EXT") is a file of the current directory; "C:\..." (or "\...", the current drive
// being C:) names a file of drive C:. Both separators, "\" and "/", are accepted.
// Every component must be a valid 8.3 name; wildcards only in the last one, and only if allowed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/wildcards.h"

enum class DriveChoice { CurrentDirectory, DriveC };

struct DosPath {
  DriveChoice drive = DriveChoice::CurrentDirectory;
  std::vector<std::string> components;  // at least one; the last names the file

  std::vector<std::string> Directory() const {
    return {components.begin(), components.end() - 1};
  }
  const std::string& Name() const { return components.back(); }
};

// The longest path text DOS accepts (its path buffer holds 80 bytes with the terminating 0).
constexpr size_t kMaxDosPathLength = 79;

// Splits and checks a path. Raises 64 for wildcards where they are not allowed, an empty or
// overlong path, or any component that is no valid 8.3 name ("." and ".." included); 76 for
// a drive other than C:.
DosPath ParseDosPath(std::string_view text, Wildcards wildcardsInName, const char* operation);

// The drive the path lies on: the current directory's or drive C: (drive.h).
class Drive;
Drive& DriveOf(const DosPath& path);
