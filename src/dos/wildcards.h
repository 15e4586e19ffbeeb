// DOS 8.3 names and FindFirst's wildcard rules. A name becomes an 11-character template: the
// name part padded to 8 and the extension to 3 with blanks, upper-cased (ASCII letters only).
// In a pattern `*` fills the rest of its part with `?`, and `?` matches any character, a
// padding blank included: "KX-???.*" matches KX-DAT.DAT and KX-A.B but not KX-ABCD.EXE.
#pragma once

#include <string>
#include <string_view>

#include "fat/fat_name.h"  // Wildcards, and the 11-character form itself

bool HasWildcards(std::string_view name);

// True when name is one 8.3 path component: 1-8 name characters, optionally a dot and 0-3
// extension characters, none of them a character DOS refuses (and `*`, `?` only if allowed).
bool IsValidDosName(std::string_view name, Wildcards wildcards);

// The name with its ASCII letters upper-cased; bytes from 80h up stay as they are.
std::string UpperDosName(std::string_view name);

// True when the file name matches the pattern; a name that is no valid 8.3 name never does.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
