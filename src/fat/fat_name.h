// DOS 8.3 names as a FAT directory entry holds them: 11 bytes, the name padded to 8 and the
// extension to 3 with blanks, upper case. A name that is no valid 8.3 name has no such form,
// so it can never match an entry.
#pragma once

#include <array>
#include <optional>
#include <string_view>

using ShortName = std::array<unsigned char, 11>;

enum class Wildcards { Refused, Allowed };

// The 11-byte form of one 8.3 name: 1-8 name characters, optionally a dot and 0-3 extension
// characters, none of them a character DOS refuses. Where wildcards are allowed `?` stays and
// `*` fills the rest of its part with `?` ("KX-???.*" -> "KX-???  ???"). Nothing for any other
// text, "." and ".." among it.
std::optional<ShortName> PackDosName(std::string_view name, Wildcards wildcards);

// The character with an ASCII letter upper-cased; bytes from 80h up stay as they are.
inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The 11-byte form of a path component as a user wrote it ("io.sys" -> "IO      SYS");
// "." and ".." give the forms of a subdirectory's own entries; wildcards are refused.
std::optional<ShortName> PackShortName(std::string_view component);

// The 11 name bytes of a directory entry in the form PackShortName compares against: the
// first byte 05h stands for E5h, and letters are upper-cased.
ShortName EntryShortName(const unsigned char* entry);
