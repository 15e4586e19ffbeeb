// ByteCode: upper-case hexadecimal digits, no leading zero, at least one digit.
// ByteCode hands out views into one table built once, so the byte loops never allocate.
#include "data/byte_code.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "data/copy_past_caches.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

struct ByteCodeTable {
  std::array<std::array<char, 2>, 256> text{};
  std::array<unsigned char, 256> length{};
};

constexpr ByteCodeTable BuildByteCodeTable() {
  ByteCodeTable table;
  for (int value = 0; value < 256; ++value) {
    if (value < 16) {
      table.text[value] = {kDigits[value], ' '};
      table.length[value] = 1;
      continue;
    }
    table.text[value] = {kDigits[value / 16], kDigits[value % 16]};
    table.length[value] = 2;
  }
  return table;
}

constexpr ByteCodeTable kByteCodes = BuildByteCodeTable();

}  // namespace

std::string_view ByteCode(unsigned char value) {
  return {kByteCodes.text[value].data(), kByteCodes.length[value]};
}

// Each byte's two table characters are written and the position moves on by its code's
// length, so a one-character code's filler is overwritten by the next code (or lies past the
// end). No branch depends on the bytes.
size_t WriteByteCodesOneByOne(std::string_view bytes, char* out) {
  size_t at = 0;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    std::memcpy(out + at, kByteCodes.text[value].data(), 2);
    at += kByteCodes.length[value];
  }
  return at;
}

namespace {

// From bytes[taken] and recorded[at] on, a byte at a time.
CodesMatched MatchByteCodesOneByOne(std::string_view bytes, std::string_view recorded,
                                    CodesMatched from) {
  size_t taken = from.bytes;
  size_t at = from.characters;
  for (; taken < bytes.size(); ++taken) {
    const auto value = static_cast<unsigned char>(bytes[taken]);
    const size_t length = kByteCodes.length[value];
    if (recorded.size() - at < length ||
        std::memcmp(recorded.data() + at, kByteCodes.text[value].data(), length) != 0) {
      break;
    }
    at += length;
  }
  return CodesMatched{taken, at};
}

}  // namespace

#if defined(__x86_64__)

namespace {

// Eight bytes give sixteen digits, high and low in turn; a byte below 16 drops its high digit.
// Indexed by the mask of the eight bytes that keep it: the shuffle that packs the digits kept,
// how many they are, and a bit for each of them.
struct DigitPacking {
  std::array<std::array<unsigned char, 16>, 256> shuffle{};
  std::array<unsigned char, 256> length{};
  std::array<uint16_t, 256> kept{};
};

constexpr DigitPacking BuildDigitPacking() {
  DigitPacking packing;
  for (int mask = 0; mask < 256; ++mask) {
    int kept = 0;
    for (int byte = 0; byte < 8; ++byte) {
      if ((mask >> byte) & 1) packing.shuffle[mask][kept++] = static_cast<unsigned char>(2 * byte);
      packing.shuffle[mask][kept++] = static_cast<unsigned char>(2 * byte + 1);
    }
    for (int rest = kept; rest < 16; ++rest) packing.shuffle[mask][rest] = 0x80;  // a zero
    packing.length[mask] = static_cast<unsigned char>(kept);
    packing.kept[mask] = static_cast<uint16_t>((1u << kept) - 1);
  }
  return packing;
}

constexpr DigitPacking kDigitPacking = BuildDigitPacking();

[[gnu::target("ssse3")]] inline __m128i ShuffleFor(unsigned keepHigh) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigitPacking.shuffle[keepHigh].data()));
}

// The digits of sixteen bytes: their high and low nibbles become digits by one table lookup
// each, interleaved high and low, bytes 0-7 in first and 8-15 in second; keepHigh has a bit
// for each byte from 16 on, whose high digit its code keeps.
struct SixteenDigits {
  __m128i first;
  __m128i second;
  unsigned keepHigh;
};

[[gnu::target("ssse3")]] inline SixteenDigits DigitsOfSixteen(const char* bytes) {
  const __m128i digitTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), nibble);
  const __m128i highDigits = _mm_shuffle_epi8(digitTable, high);
  const __m128i lowDigits = _mm_shuffle_epi8(digitTable, _mm_and_si128(block, nibble));
  const auto keepHigh = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpgt_epi8(high, _mm_setzero_si128())));
  return SixteenDigits{_mm_unpacklo_epi8(highDigits, lowDigits),
                       _mm_unpackhi_epi8(highDigits, lowDigits), keepHigh};
}

// Packs eight bytes' digits to out + at and gives the position behind them. Sixteen characters
// are stored, so out needs room up to at + 16; behind the codes they are overwritten later.
[[gnu::target("ssse3")]] inline size_t PackDigits(__m128i digits, unsigned keepHigh, char* out,
                                                  size_t at) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                   _mm_shuffle_epi8(digits, ShuffleFor(keepHigh)));
  return at + kDigitPacking.length[keepHigh];
}

// Sixteen bytes at a time, each half packed by its mask. Every store ends within two
// characters a byte of what has been taken.
[[gnu::target("ssse3")]] size_t WriteByteCodesSixteenAtATime(std::string_view bytes, char* out) {
  size_t at = 0;
  size_t taken = 0;
  for (; taken + 16 <= bytes.size(); taken += 16) {
    const SixteenDigits digits = DigitsOfSixteen(bytes.data() + taken);
    at = PackDigits(digits.first, digits.keepHigh & 0xFF, out, at);
    at = PackDigits(digits.second, digits.keepHigh >> 8, out, at);
  }
  return at + WriteByteCodesOneByOne(bytes.substr(taken), out + at);
}

// Eight bytes' digits packed and set against the sixteen recorded characters at `at`; at moves
// behind their codes.
[[gnu::target("ssse3")]] inline unsigned DifferingCodes(__m128i digits, unsigned keepHigh,
                                                        const char* recorded, size_t& at) {
  const __m128i packed = _mm_shuffle_epi8(digits, ShuffleFor(keepHigh));
  const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(recorded + at));
  const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(packed, held)));
  at += kDigitPacking.length[keepHigh];
  return ~equal & kDigitPacking.kept[keepHigh];
}

// Sixteen bytes at a time while the recorded characters hold 32 more: the blocks up to the
// first with any code that differs.
[[gnu::target("ssse3")]] CodesMatched MatchByteCodesSixteenAtATime(std::string_view bytes,
                                                                   std::string_view recorded) {
  size_t at = 0;
  size_t taken = 0;
  for (; taken + 16 <= bytes.size() && recorded.size() - at >= 32; taken += 16) {
    const SixteenDigits digits = DigitsOfSixteen(bytes.data() + taken);
    size_t behind = at;
    const unsigned differing =
        DifferingCodes(digits.first, digits.keepHigh & 0xFF, recorded.data(), behind) |
        DifferingCodes(digits.second, digits.keepHigh >> 8, recorded.data(), behind);
    if (differing != 0) break;
    at = behind;
  }
  return CodesMatched{taken, at};
}

// Two 16-byte halves, the high one from high and the low one from low.
[[gnu::target("avx2")]] inline __m256i LoadHalves(const void* high, const void* low) {
  return _mm256_loadu2_m128i(static_cast<const __m128i*>(high), static_cast<const __m128i*>(low));
}

// Thirty-two bytes at a time, in four groups of eight whose packed codes follow each other:
// the 256-bit unpacking leaves groups 0 and 2 in one register and 1 and 3 in the other, so
// each is packed by two masks and set against the recorded characters at two places. Where
// kCopies, each block also goes to copyTo (on a 32-byte boundary) by a streaming store.
template <bool kCopies>
[[gnu::target("avx2")]] CodesMatched MatchByteCodesThirtyTwoAtATime(std::string_view bytes,
                                                                    std::string_view recorded,
                                                                    char* copyTo = nullptr) {
  const __m256i digitTable = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const char* held = recorded.data();
  size_t at = 0;
  size_t taken = 0;
  for (; taken + 32 <= bytes.size() && recorded.size() - at >= 64; taken += 32) {
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data() + taken));
    if constexpr (kCopies) _mm256_stream_si256(reinterpret_cast<__m256i*>(copyTo + taken), block);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble);
    const __m256i highDigits = _mm256_shuffle_epi8(digitTable, high);
    const __m256i lowDigits = _mm256_shuffle_epi8(digitTable, _mm256_and_si256(block, nibble));
    const auto keepHigh = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(high, _mm256_setzero_si256())));
    const unsigned group0 = keepHigh & 0xFF;
    const unsigned group1 = (keepHigh >> 8) & 0xFF;
    const unsigned group2 = (keepHigh >> 16) & 0xFF;
    const unsigned group3 = keepHigh >> 24;
    const size_t start1 = at + kDigitPacking.length[group0];
    const size_t start2 = start1 + kDigitPacking.length[group1];
    const size_t start3 = start2 + kDigitPacking.length[group2];
    const __m256i even = _mm256_shuffle_epi8(
        _mm256_unpacklo_epi8(highDigits, lowDigits),
        LoadHalves(kDigitPacking.shuffle[group2].data(), kDigitPacking.shuffle[group0].data()));
    const __m256i odd = _mm256_shuffle_epi8(
        _mm256_unpackhi_epi8(highDigits, lowDigits),
        LoadHalves(kDigitPacking.shuffle[group3].data(), kDigitPacking.shuffle[group1].data()));
    const auto evenEqual = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(even, LoadHalves(held + start2, held + at))));
    const auto oddEqual = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(odd, LoadHalves(held + start3, held + start1))));
    const unsigned evenKept =
        kDigitPacking.kept[group0] | static_cast<unsigned>(kDigitPacking.kept[group2]) << 16;
    const unsigned oddKept =
        kDigitPacking.kept[group1] | static_cast<unsigned>(kDigitPacking.kept[group3]) << 16;
    const unsigned differing = (~evenEqual & evenKept) | (~oddEqual & oddKept);
    if (differing != 0) break;
    at = start3 + kDigitPacking.length[group3];
  }
  return CodesMatched{taken, at};
}

// Asked of the processor itself (CPUID leaf 1), as for the SHA extensions: the compiler's own
// feature test would bring its whole table of processors into every start of the program.
bool AskProcessorForSsse3() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
}

// AVX2 needs the processor (CPUID leaf 7) and the system, which must save the 256-bit
// registers on every switch (XCR0 bits 1 and 2, readable where CPUID leaf 1 shows OSXSAVE).
[[gnu::target("xsave")]] bool AskProcessorForAvx2() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  if ((_xgetbv(0) & 0x6) != 0x6) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}

bool HasSsse3() {
  static const bool kHas = AskProcessorForSsse3();
  return kHas;
}

bool HasAvx2() {
  static const bool kHas = AskProcessorForAvx2();
  return kHas;
}

}  // namespace

size_t WriteByteCodes(std::string_view bytes, char* out) {
  if (HasSsse3()) return WriteByteCodesSixteenAtATime(bytes, out);
  return WriteByteCodesOneByOne(bytes, out);
}

bool CodeMatchPathAvailable(CodeMatchPath path) {
  switch (path) {
    case CodeMatchPath::SixteenAtATime: return HasSsse3();
    case CodeMatchPath::ThirtyTwoAtATime: return HasAvx2();
    case CodeMatchPath::Best:
    case CodeMatchPath::OneByOne: break;
  }
  return true;
}

namespace {

CodeMatchPath PathTaken(CodeMatchPath path) {
  if (path != CodeMatchPath::Best) return path;
  return HasAvx2() ? CodeMatchPath::ThirtyTwoAtATime
         : HasSsse3() ? CodeMatchPath::SixteenAtATime
                      : CodeMatchPath::OneByOne;
}

}  // namespace

CodesMatched MatchByteCodesInBlocks(std::string_view bytes, std::string_view recorded,
                                    CodeMatchPath path) {
  switch (PathTaken(path)) {
    case CodeMatchPath::ThirtyTwoAtATime:
      return MatchByteCodesThirtyTwoAtATime<false>(bytes, recorded);
    case CodeMatchPath::SixteenAtATime: return MatchByteCodesSixteenAtATime(bytes, recorded);
    case CodeMatchPath::Best:
    case CodeMatchPath::OneByOne: break;
  }
  return CodesMatched{0, 0};
}

#else

size_t WriteByteCodes(std::string_view bytes, char* out) {
  return WriteByteCodesOneByOne(bytes, out);
}

bool CodeMatchPathAvailable(CodeMatchPath path) {
  return path == CodeMatchPath::Best || path == CodeMatchPath::OneByOne;
}

CodesMatched MatchByteCodesInBlocks(std::string_view, std::string_view, CodeMatchPath) {
  return CodesMatched{0, 0};
}

#endif

// A block whose codes do not all match is gone through a byte at a time, to the very byte.
CodesMatched MatchByteCodes(std::string_view bytes, std::string_view recorded,
                            CodeMatchPath path) {
  return MatchByteCodesOneByOne(bytes, recorded, MatchByteCodesInBlocks(bytes, recorded, path));
}

// The widest path's blocks copy themselves as they are matched, where copyTo lies on a 32-byte
// boundary, and the bytes behind them are copied once the match is known; on the other paths
// all of them are.
CodesMatched MatchByteCodesCopying(std::string_view bytes, std::string_view recorded,
                                   char* copyTo, CodeMatchPath path) {
#if defined(__x86_64__)
  if (PathTaken(path) == CodeMatchPath::ThirtyTwoAtATime &&
      reinterpret_cast<uintptr_t>(copyTo) % 32 == 0) {
    const CodesMatched inBlocks = MatchByteCodesThirtyTwoAtATime<true>(bytes, recorded, copyTo);
    CopyPastCaches(bytes.substr(inBlocks.bytes), copyTo + inBlocks.bytes);
    return MatchByteCodesOneByOne(bytes, recorded, inBlocks);
  }
#endif
  const CodesMatched matched = MatchByteCodes(bytes, recorded, path);
  CopyPastCaches(bytes, copyTo);
  return matched;
}

namespace {

size_t CountBytesBelow16(std::string_view bytes) {
  size_t below16 = 0;
  for (const char byte : bytes) below16 += static_cast<unsigned char>(byte) < 16;
  return below16;
}

#if defined(__x86_64__)

// Sixteen bytes at a time (SSE2 is part of x86-64): a byte below 16 has no bit of its high
// nibble set. Each lane counts up to 255 blocks before the lanes are summed.
size_t CountBytesBelow16SixteenAtATime(std::string_view bytes) {
  const __m128i highNibble = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  size_t below16 = 0;
  size_t taken = 0;
  while (bytes.size() - taken >= 16) {
    const size_t blocks = std::min<size_t>((bytes.size() - taken) / 16, 255);
    __m128i lanes = zero;
    for (size_t block = 0; block < blocks; ++block, taken += 16) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + taken));
      // Each byte below 16 compares as all ones, -1, so subtracting it counts it.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_and_si128(sixteen, highNibble), zero));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);  // two sums of eight lanes each
    below16 += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
  return below16 + CountBytesBelow16(bytes.substr(taken));
}

#endif

}  // namespace

size_t CodeCharacters(std::string_view bytes) {
#if defined(__x86_64__)
  return 2 * bytes.size() - CountBytesBelow16SixteenAtATime(bytes);
#else
  return 2 * bytes.size() - CountBytesBelow16(bytes);
#endif
}

size_t LastTwoCharacterCode(std::string_view bytes, size_t end) {
  for (size_t index = end; index > 0; --index) {
    if (static_cast<unsigned char>(bytes[index - 1]) >= 16) return index - 1;
  }
  return end;
}

