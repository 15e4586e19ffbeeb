// ByteCode and HexText: upper-case hexadecimal digits, no leading zero, at least one digit.
// ByteCode hands out views into one table built once, so the byte loops never allocate.
#include "data/byte_code.h"

#include <algorithm>
#include <array>
#include <cstring>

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

#if defined(__x86_64__)

namespace {

// Eight bytes give sixteen digits, high and low in turn; a byte below 16 drops its high digit.
// Indexed by the mask of the eight bytes that keep it: the shuffle that packs the digits kept,
// and how many they are.
struct DigitPacking {
  std::array<std::array<unsigned char, 16>, 256> shuffle{};
  std::array<unsigned char, 256> length{};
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
  }
  return packing;
}

constexpr DigitPacking kDigitPacking = BuildDigitPacking();

// Packs eight bytes' digits to out + at and gives the position behind them. Sixteen characters
// are stored, so out needs room up to at + 16; behind the codes they are overwritten later.
[[gnu::target("ssse3")]] inline size_t PackDigits(__m128i digits, int keepHigh, char* out,
                                                  size_t at) {
  const __m128i shuffle =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigitPacking.shuffle[keepHigh].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(digits, shuffle));
  return at + kDigitPacking.length[keepHigh];
}

// Sixteen bytes at a time: their high and low nibbles become digits by one table lookup each,
// the digits are interleaved, and each half is packed by its mask. Every store ends within
// two characters a byte of what has been taken.
[[gnu::target("ssse3")]] size_t WriteByteCodesSixteenAtATime(std::string_view bytes, char* out) {
  const __m128i digitTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDigits));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  size_t at = 0;
  size_t taken = 0;
  for (; taken + 16 <= bytes.size(); taken += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + taken));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), nibble);
    const __m128i low = _mm_and_si128(block, nibble);
    const __m128i highDigits = _mm_shuffle_epi8(digitTable, high);
    const __m128i lowDigits = _mm_shuffle_epi8(digitTable, low);
    const int keepHigh = _mm_movemask_epi8(_mm_cmpgt_epi8(high, zero));
    at = PackDigits(_mm_unpacklo_epi8(highDigits, lowDigits), keepHigh & 0xFF, out, at);
    at = PackDigits(_mm_unpackhi_epi8(highDigits, lowDigits), keepHigh >> 8, out, at);
  }
  return at + WriteByteCodesOneByOne(bytes.substr(taken), out + at);
}

}  // namespace

// Asked of the processor itself (CPUID leaf 1), as for the SHA extensions: the compiler's own
// feature test would bring its whole table of processors into every start of the program.
bool AskProcessorForSsse3() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
}

size_t WriteByteCodes(std::string_view bytes, char* out) {
  static const bool kSixteenAtATime = AskProcessorForSsse3();
  if (kSixteenAtATime) return WriteByteCodesSixteenAtATime(bytes, out);
  return WriteByteCodesOneByOne(bytes, out);
}

#else

size_t WriteByteCodes(std::string_view bytes, char* out) {
  return WriteByteCodesOneByOne(bytes, out);
}

#endif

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

std::string HexText(uint32_t value) {
  std::string reversed;
  do {
    reversed.push_back(kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return {reversed.rbegin(), reversed.rend()};
}
