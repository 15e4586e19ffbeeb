// The seal of the program file: a 40-byte trailer appended to it, the magic text "KXSEAL02"
// followed by the pair digest (data/sha256.h: SHA-256 side by side in two lanes) of every
// byte before the trailer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data/sha256.h"

inline constexpr std::string_view kSealMagic = "KXSEAL02";
inline constexpr size_t kSealTrailerLength = 8 + 32;

std::string SealTrailer(std::string_view body);  // the trailer that seals body
bool HasSealTrailer(std::string_view file);      // ends in something shaped like a trailer
bool SealIntact(std::string_view file);          // the trailer matches every byte before it
std::string Sealed(std::string_view file);       // file sealed, an old trailer replaced

// SealIntact for a file handed over piece by piece, so that it is never held whole: every
// byte but the last trailer's length goes into the digest as it comes, those last ones wait.
class SealCheck {
 public:
  void Add(std::string_view piece);
  bool Intact() const;  // once the whole file has been added; SealIntact of it

 private:
  Sha256PairState state_ = Sha256PairBegin();
  std::string tail_;  // the file's last bytes so far, at most kSealTrailerLength of them
};
