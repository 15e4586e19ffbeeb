// The seal of the program file: "KXSEAL02" and the pair digest of the bytes before it.
// Sealing a sealed file replaces its trailer, so a file never carries two.
#include "run/seal.h"

#include "data/sha256.h"

std::string SealTrailer(std::string_view body) {
  const Sha256Digest digest = Sha256PairOf(body);
  std::string trailer(kSealMagic);
  trailer.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return trailer;
}

// Looks only at the length and the magic text; whether the digest matches is left to SealIntact.
// The length test comes first because the subtraction below would wrap for a shorter file.
bool HasSealTrailer(std::string_view file) {
  if (file.size() < kSealTrailerLength) return false;
  return file.substr(file.size() - kSealTrailerLength, kSealMagic.size()) == kSealMagic;
}

bool SealIntact(std::string_view file) {
  if (!HasSealTrailer(file)) return false;
  const std::string_view body = file.substr(0, file.size() - kSealTrailerLength);
  return file.substr(body.size()) == SealTrailer(body);
}

std::string Sealed(std::string_view file) {
  std::string_view body = file;
  // Without this cut the new digest would cover the old trailer too, and the file would carry two.
  if (HasSealTrailer(file)) body = file.substr(0, file.size() - kSealTrailerLength);
  return std::string(body) + SealTrailer(body);
}

void SealCheck::Add(std::string_view piece) {
  if (piece.size() >= kSealTrailerLength) {
    // The piece alone fills the tail, so all held bytes are older and must enter the digest first,
    // in file order. With 100 new bytes, the first 60 follow them and the last 40 wait.
    Sha256PairAdd(state_, tail_);
    Sha256PairAdd(state_, piece.substr(0, piece.size() - kSealTrailerLength));
    tail_.assign(piece.substr(piece.size() - kSealTrailerLength));
    return;
  }
  tail_.append(piece);
  if (tail_.size() <= kSealTrailerLength) return;
  // A full tail of 40 and a piece of 10 make 50: the oldest 10 are digested.
  const size_t older = tail_.size() - kSealTrailerLength;
  Sha256PairAdd(state_, std::string_view(tail_).substr(0, older));
  tail_.erase(0, older);
}

bool SealCheck::Intact() const {
  if (!HasSealTrailer(tail_)) return false;
  // Finishing a copy leaves state_ as Add left it.
  Sha256PairState state = state_;
  const Sha256Digest digest = Sha256PairEnd(state);
  return std::string_view(tail_).substr(kSealMagic.size()) ==
         std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}
