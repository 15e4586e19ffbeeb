// The data file's notice: the 36 characters behind the last record, which no reading rule
// looks at. This program writes there a marker and, for each protected object in list order,
// 40 bits of a digest as eight characters of lower-case base-32 ("a" to "z", "2" to "7"), so
// that the notice never holds a "Z", a Ctrl-Z or a control character. A notice of any other
// form (another copy's) carries no digests.
// Two markers tell the digests apart. "kx2:" (written now): each is the first 40 bits of the
// SHA-256 of the object's name as it was read ("C:\IO.SYS", or "C:\IBMBIO.COM" where the
// stage took the other name) followed by the 32 bytes of the SHA-256 of its bytes, so that an
// object read under another name does not match. "kx1:" (written before): the first 40 bits
// of the SHA-256 of the object's bytes alone.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "data/sha256.h"

inline constexpr size_t kNoticeLength = 36;
inline constexpr std::string_view kNoticeMarker = "kx2:";
inline constexpr std::string_view kBytesAloneNoticeMarker = "kx1:";

using ObjectDigest = std::array<unsigned char, 5>;  // the first 40 bits of a SHA-256
using ObjectDigests = std::array<ObjectDigest, 4>;  // stages 2 to 5, in list order

// What each digest of a notice was taken over.
enum class DigestBinding { BytesAlone, NameAndBytes };

struct NoticeDigests {
  DigestBinding binding = DigestBinding::NameAndBytes;
  ObjectDigests digests{};
};

ObjectDigest ObjectDigestOf(const Sha256Digest& digest);  // its first 40 bits
// The digest of an object read under this name whose bytes have this SHA-256, as a notice
// of this binding holds it.
ObjectDigest BoundObjectDigest(DigestBinding binding, std::string_view name,
                               const Sha256Digest& bytes);
// kNoticeLength characters under the binding's marker.
std::string DigestNotice(const ObjectDigests& digests,
                         DigestBinding binding = DigestBinding::NameAndBytes);
// The digests of a notice of this program's layout; nothing for any other text.
std::optional<NoticeDigests> DigestsOfNotice(std::string_view notice);
