// The notice's layout: the marker, then 4 x 8 base-32 characters, each group 40 bits taken
// five at a time from the most significant bit of the digest's first five bytes.
#include "data/notice.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
constexpr size_t kGroupLength = 8;  // characters of one object's digest
static_assert(kNoticeMarker.size() + 4 * kGroupLength == kNoticeLength);

// The first byte ends up highest, in bits 32 to 39; the top 24 bits stay zero.
uint64_t DigestBits(const ObjectDigest& digest) {
  uint64_t bits = 0;
  for (const unsigned char byte : digest) bits = (bits << 8) | byte;
  return bits;
}

// Undoes DigestBits and the encoding in DigestNotice: eight characters of five bits fill the five
// bytes exactly, and a character outside the alphabet gives nothing.
std::optional<ObjectDigest> DigestOfGroup(std::string_view group) {
  uint64_t bits = 0;
  for (const char character : group) {
    const size_t value = kBase32.find(character);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 5) | value;
  }
  ObjectDigest digest;
  // Filled from the last byte back, as the lowest eight bits belong to it.
  for (size_t i = digest.size(); i-- > 0; bits >>= 8) digest[i] = static_cast<unsigned char>(bits);
  return digest;
}

}  // namespace

ObjectDigest ObjectDigestOf(const Sha256Digest& digest) {
  ObjectDigest prefix;
  std::copy_n(digest.begin(), prefix.size(), prefix.begin());
  return prefix;
}

std::string DigestNotice(const ObjectDigests& digests) {
  std::string notice(kNoticeMarker);
  for (const ObjectDigest& digest : digests) {
    const uint64_t bits = DigestBits(digest);
    // The highest five bits come first (shift 35, down to 0): a digest beginning with F8h gives
    // 31, so "7".
    for (size_t i = kGroupLength; i-- > 0;) notice += kBase32[(bits >> (5 * i)) & 31];
  }
  return notice;
}

std::optional<ObjectDigests> DigestsOfNotice(std::string_view notice) {
  // The exact length keeps each substr below in range; the empty text left by a failed read ends
  // here too.
  if (notice.size() != kNoticeLength || !notice.starts_with(kNoticeMarker)) return std::nullopt;
  ObjectDigests digests;
  for (size_t object = 0; object < digests.size(); ++object) {
    const std::optional<ObjectDigest> digest = DigestOfGroup(
        notice.substr(kNoticeMarker.size() + object * kGroupLength, kGroupLength));
    // One bad group rejects the whole notice, so a caller gets all the digests or none.
    if (!digest) return std::nullopt;
    digests[object] = *digest;
  }
  return digests;
}
