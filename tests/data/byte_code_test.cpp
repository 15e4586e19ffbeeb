// ByteCode over every byte value and HexText over 32-bit lengths, each against the C
// library's own hexadecimal formatting.
#include "data/byte_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string PrintfHex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lX", value);
  return text;
}

TEST(ByteCode, EveryValueIsUpperCaseHexWithoutLeadingZero) {
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(ByteCode(static_cast<unsigned char>(value)),
              PrintfHex(static_cast<unsigned long>(value)))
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

TEST(HexText, MatchesPrintfOverTheWholeRange) {
  for (uint32_t value : {0u, 1u, 9u, 10u, 15u, 16u, 0x42u, 0xA3Fu, 0xFFFFFu, 0x100000u, 0xFFFFFFu,
                         0x1000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(HexText(value), PrintfHex(value)) << "value " << value;
  }
}

}  // namespace
