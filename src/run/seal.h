// The seal of the program file: a 40-byte trailer appended to it, the magic text "KXSEAL01"
// followed by the SHA-256 digest of every byte before the trailer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view kSealMagic = "KXSEAL01";
inline constexpr size_t kSealTrailerLength = 8 + 32;

std::string SealTrailer(std::string_view body);  // the trailer that seals body
bool HasSealTrailer(std::string_view file);      // ends in something shaped like a trailer
bool SealIntact(std::string_view file);          // the trailer matches every byte before it
std::string Sealed(std::string_view file);       // file sealed, an old trailer replaced
