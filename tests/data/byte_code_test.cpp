// ByteCode over every byte value and HexText over 32-bit lengths, each against the C
// library's own hexadecimal formatting.
#include "base/hex_text.h"
#include "data/byte_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "support/codes.h"

namespace {

TEST(ByteCode, EveryValueIsUpperCaseHexWithoutLeadingZero) {
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(ByteCode(static_cast<unsigned char>(value)),
              kxcodes::PrintfHex(static_cast<uint64_t>(value)))
        << "value " << value;
  }
}

// A record is not a fixed two characters per byte.
TEST(ByteCode, LengthIsOneBelowSixteenAndTwoFromSixteenOn) {
  EXPECT_EQ(ByteCode(0), "0");
  EXPECT_EQ(ByteCode(15), "F");
  EXPECT_EQ(ByteCode(16), "10");
  EXPECT_EQ(ByteCode(77), "4D");
  EXPECT_EQ(ByteCode(255), "FF");
}

// The record stream of some bytes: each byte's code in turn, nothing between.
std::string CodesOneAfterAnother(std::string_view bytes) {
  std::string codes;
  for (const char byte : bytes) codes += ByteCode(static_cast<unsigned char>(byte));
  return codes;
}

// Runs of many lengths, bytes of every kind (below 16 or not, in any order, all 256 values).
TEST(WriteByteCodes, GivesTheRecordStreamOfAnyBytes) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned value = (state >> 16) & 0xFF;
    bytes.push_back(static_cast<char>((state >> 28) < 6 ? value % 16 : value));
  }
  for (const size_t start : {size_t{0}, size_t{3}, size_t{256}, size_t{1000}}) {
    for (size_t length = 0; length <= 70; ++length) {
      const std::string_view run = std::string_view(bytes).substr(start, length);
      const std::string expected = CodesOneAfterAnother(run);
      std::string out(2 * length, '?');
      const size_t written = WriteByteCodes(run, out.data());
      ASSERT_EQ(out.substr(0, written), expected) << "start " << start << " length " << length;
    }
  }
  const std::string_view all(bytes);
  std::string out(2 * all.size(), '?');
  EXPECT_EQ(out.substr(0, WriteByteCodes(all, out.data())), CodesOneAfterAnother(all));
}

TEST(CodeCharacters, CountsTheCharactersTheCodesTake) {
  for (const std::string_view bytes :
       {std::string_view(""), std::string_view("\x00", 1), std::string_view("\x0F\x10"),
        std::string_view("\xFF\x01\xAB\x02"), std::string_view("MZ\x90\x00\x03", 5)}) {
    EXPECT_EQ(CodeCharacters(bytes), CodesOneAfterAnother(bytes).size());
  }
}

// Long runs: every byte below 16, none, and a mix.
TEST(CodeCharacters, CountsLongRunsOfEveryKind) {
  std::string mixed;
  uint32_t state = 777;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245u + 12345u;
    mixed.push_back(static_cast<char>((state >> 29) < 3 ? (state >> 16) % 16 : (state >> 16)));
  }
  std::string low(20000, '\x0F');
  std::string high(20000, '\x10');
  for (const std::string* bytes : {&mixed, &low, &high}) {
    for (const size_t length : {15, 16, 17, 4079, 4080, 4081, 4096, 8160, 8161, 20000}) {
      const std::string_view run = std::string_view(*bytes).substr(0, length);
      ASSERT_EQ(CodeCharacters(run), CodesOneAfterAnother(run).size()) << "length " << length;
    }
  }
}

// Bytes of every kind: all 256 values, then a mix in which about a third are below 16.
std::string MixedBytes(size_t count, uint32_t state) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  while (bytes.size() < count) {
    state = state * 1103515245u + 12345u;
    const unsigned value = (state >> 16) & 0xFF;
    bytes.push_back(static_cast<char>((state >> 28) < 5 ? value % 16 : value));
  }
  return bytes;
}

// The bytes whose codes, one after another, are the recorded characters from their start.
CodesMatched MatchedCodesOf(std::string_view bytes, std::string_view recorded) {
  CodesMatched matched{0, 0};
  for (; matched.bytes < bytes.size(); ++matched.bytes) {
    const std::string_view code = ByteCode(static_cast<unsigned char>(bytes[matched.bytes]));
    if (recorded.substr(matched.characters, code.size()) != code) break;
    matched.characters += code.size();
  }
  return matched;
}

void ExpectMatch(std::string_view bytes, std::string_view recorded, const std::string& what) {
  const CodesMatched expected = MatchedCodesOf(bytes, recorded);
  const CodesMatched matched = MatchByteCodes(bytes, recorded);
  ASSERT_EQ(matched.bytes, expected.bytes) << what;
  ASSERT_EQ(matched.characters, expected.characters) << what;
}

// Runs of many lengths, matched whole, with and without
// characters behind their codes (the next record's), and cut short at every length: the match
// ends at the first byte whose code no longer fits.
TEST(MatchByteCodes, MatchesWholeRunsAndStopsWhereTheRecordedCharactersEnd) {
  const std::string bytes = MixedBytes(1200, 99);
  for (const size_t start : {size_t{0}, size_t{5}, size_t{256}}) {
    for (size_t length = 0; length <= 140; ++length) {
      const std::string_view run = std::string_view(bytes).substr(start, length);
      const std::string codes = CodesOneAfterAnother(run);
      const std::string what = "start " + std::to_string(start) + " length " + std::to_string(length);
      ExpectMatch(run, codes, what);
      ExpectMatch(run, codes + "3CZ" + std::string(80, '7'), what + ", more behind");
      ASSERT_EQ(MatchByteCodes(run, codes).bytes, run.size()) << what;
    }
  }
  const std::string_view run = std::string_view(bytes).substr(0, 300);
  const std::string codes = CodesOneAfterAnother(run) + std::string(64, '0');
  for (size_t cut = 0; cut <= codes.size(); ++cut) {
    ExpectMatch(run, std::string_view(codes).substr(0, cut), "cut at " + std::to_string(cut));
  }
}

// One recorded character changed, at every place of a run's codes (to a digit, a lower-case
// letter, a "Z" or a Ctrl-Z): the match ends at the byte whose code holds that character.
TEST(MatchByteCodes, EndsAtTheVeryByteWhoseCodeDiffers) {
  const std::string bytes = MixedBytes(700, 7);
  for (const size_t start : {size_t{0}, size_t{300}}) {
    const std::string_view run = std::string_view(bytes).substr(start, 400);
    const std::string codes = CodesOneAfterAnother(run) + std::string(64, 'F');
    for (size_t place = 0; place < codes.size() - 64; ++place) {
      for (const char other : {'0', 'a', 'Z', '\x1A'}) {
        if (codes[place] == other) continue;
        std::string changed = codes;
        changed[place] = other;
        ExpectMatch(run, changed, "start " + std::to_string(start) + " place " +
                                      std::to_string(place) + " to " + std::to_string(other));
      }
    }
  }
}

struct LastTwoCase {
  const char* name;
  std::string bytes;
  size_t end;
  size_t expected;  // end when no byte before it has a two-character code
};
void PrintTo(const LastTwoCase& c, std::ostream* out) { *out << c.name; }

class LastTwo : public ::testing::TestWithParam<LastTwoCase> {};

TEST_P(LastTwo, FindsTheLastTwoCharacterCodeBeforeTheEnd) {
  const LastTwoCase& c = GetParam();
  EXPECT_EQ(LastTwoCharacterCode(c.bytes, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LastTwo,
    ::testing::Values(LastTwoCase{"Empty", "", 0, 0},
                      LastTwoCase{"OnlyOneCharacterCodes", std::string("\x01\x0F\x00", 3), 3, 3},
                      LastTwoCase{"LastByteHasTwo", "\x01\x10", 2, 1},
                      LastTwoCase{"OneCharacterCodesBehindIt", std::string("\xAB\x01\x00", 3), 3, 0},
                      LastTwoCase{"EndBeforeALaterTwoCharacterCode", "\x01\x02\xFF", 2, 2},
                      LastTwoCase{"TheBoundaryByteItself", "\x10", 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexText, MatchesPrintfOverTheWholeRange) {
  for (uint32_t value : {0u, 1u, 9u, 10u, 15u, 16u, 0x42u, 0xA3Fu, 0xFFFFFu, 0x100000u, 0xFFFFFFu,
                         0x1000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(HexText(value), kxcodes::PrintfHex(value)) << "value " << value;
  }
}

}  // namespace
