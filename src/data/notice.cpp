// The notice's layout: the marker, then 4 x 8 base-32 characters, each group 40 bits taken
// five at a time from the most significant bit of the digest's first five bytes.
#include "data/notice.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
constexpr size_t kGroupLength = 8;  // characters of one object's digest
static_assert(kNoticeMarker.size() + 4 * kGroupLength == kNoticeLength);
static_assert(kBytesAloneNoticeMarker.size() == kNoticeMarker.size());

std::string_view MarkerOf(DigestBinding binding) {
  switch (binding) {
    case DigestBinding::BytesAlone: return kBytesAloneNoticeMarker;
    case DigestBinding::NameAndBytes: return kNoticeMarker;
  }
  return kNoticeMarker;
}

std::optional<DigestBinding> BindingOfMarker(std::string_view notice) {
  if (notice.starts_with(kNoticeMarker)) return DigestBinding::NameAndBytes;
  if (notice.starts_with(kBytesAloneNoticeMarker)) return DigestBinding::BytesAlone;
  return std::nullopt;
}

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

// The name's bytes, then the object's SHA-256: the digest has a fixed length, so no other
// name and digest give the same input.
ObjectDigest BoundObjectDigest(DigestBinding binding, std::string_view name,
                               const Sha256Digest& bytes) {
  if (binding == DigestBinding::BytesAlone) return ObjectDigestOf(bytes);
  std::string input(name);
  input.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ObjectDigestOf(Sha256Of(input));
}

std::string DigestNotice(const ObjectDigests& digests, DigestBinding binding) {
  std::string notice(MarkerOf(binding));
  for (const ObjectDigest& digest : digests) {
    const uint64_t bits = DigestBits(digest);
    for (size_t i = kGroupLength; i-- > 0;) notice += kBase32[(bits >> (5 * i)) & 31];
  }
  return notice;
}

std::optional<NoticeDigests> DigestsOfNotice(std::string_view notice) {
  const std::optional<DigestBinding> binding = BindingOfMarker(notice);
  if (notice.size() != kNoticeLength || !binding) return std::nullopt;
  NoticeDigests read{*binding, {}};
  for (size_t object = 0; object < read.digests.size(); ++object) {
    const std::optional<ObjectDigest> digest = DigestOfGroup(
        notice.substr(kNoticeMarker.size() + object * kGroupLength, kGroupLength));
    if (!digest) return std::nullopt;
    read.digests[object] = *digest;
  }
  return read;
}
