// DOS 8.3 names as a FAT directory entry holds them: 11 bytes, the name padded to 8 and the
// extension to 3 with blanks, upper case. A name that is no valid 8.3 name has no such form,
// so it can never match an entry.
#pragma once

#include <array>
#include <optional>
#include <string_view>

using ShortName = std::array<unsigned char, 11>;

// The 11-byte form of a path component as a user wrote it ("io.sys" -> "IO      SYS");
// "." and ".." give the forms of a subdirectory's own entries.
std::optional<ShortName> PackShortName(std::string_view component);

// The 11 name bytes of a directory entry in the form PackShortName compares against: the
// first byte 05h stands for E5h, and letters are upper-cased.
ShortName EntryShortName(const unsigned char* entry);
