// The data file's notice: the 36 characters behind the last record, which no reading rule
// looks at. This program writes there a marker and, for each protected object in list order,
// the first 40 bits of the SHA-256 of its bytes, as eight characters of lower-case base-32
// ("a" to "z", "2" to "7"), so that the notice never holds a "Z", a Ctrl-Z or a control
// character. A notice of any other form (another copy's) carries no digests.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "data/sha256.h"

inline constexpr size_t kNoticeLength = 36;
inline constexpr std::string_view kNoticeMarker = "kx1:";

using ObjectDigest = std::array<unsigned char, 5>;  // the first 40 bits of a SHA-256
using ObjectDigests = std::array<ObjectDigest, 4>;  // stages 2 to 5, in list order

ObjectDigest ObjectDigestOf(const Sha256Digest& digest);
std::string DigestNotice(const ObjectDigests& digests);  // kNoticeLength characters
// The digests of a notice of this program's layout; nothing for any other text.
std::optional<ObjectDigests> DigestsOfNotice(std::string_view notice);
