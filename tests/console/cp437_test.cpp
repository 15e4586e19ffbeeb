// Code page 437 to UTF-8 and back.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437, TheScreensBlockAndLineCharacters) {
  const struct {
    uint8_t code;
    const char* glyph;
  } cases[] = {{0xDC, "▄"}, {0xDF, "▀"}, {0xDD, "▌"}, {0xDE, "▐"}, {0xC4, "─"}, {0xB3, "│"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.code), c.glyph) << int(c.code);
    EXPECT_EQ(Cp437FromUtf8(c.glyph), std::string(1, static_cast<char>(c.code))) << c.glyph;
  }
}

TEST(Cp437, SamplesAcrossTheTable) {
  const struct {
    uint8_t code;
    const char* glyph;
  } cases[] = {{0x01, "☺"}, {0x1F, "▼"}, {0x20, " "},  {0x41, "A"},  {0x7E, "~"}, {0x7F, "⌂"},
               {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"},
               {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.code), c.glyph) << int(c.code);
}

// Every byte but 00h (shown as a blank) has a character of its own, and comes back from it.
TEST(Cp437, EveryByteRoundTrips) {
  std::set<std::string_view> glyphs;
  for (int code = 1; code < 256; ++code) {
    std::string_view glyph = Cp437ToUtf8(static_cast<uint8_t>(code));
    EXPECT_TRUE(glyphs.insert(glyph).second) << "duplicate glyph for " << code;
    EXPECT_EQ(Cp437FromUtf8(glyph), std::string(1, static_cast<char>(code))) << code;
  }
  EXPECT_EQ(Cp437ToUtf8(0), " ");
}

TEST(Cp437, TextsWithLookAlikes) {
  EXPECT_EQ(Cp437FromUtf8("<──>"), "<\xC4\xC4>");
  EXPECT_EQ(Cp437FromUtf8("───    ───"), "\xC4\xC4\xC4    \xC4\xC4\xC4");
  EXPECT_EQ(Cp437FromUtf8("plain ASCII"), "plain ASCII");
}

TEST(Cp437, UnknownAndBrokenCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Cp437FromUtf8("a€b"), "a?b");          // no euro sign in code page 437
  EXPECT_EQ(Cp437FromUtf8("a\xE2\x94"), "a?");      // cut off
  EXPECT_EQ(Cp437FromUtf8("\x80z"), "?z");          // stray continuation byte
  EXPECT_EQ(Cp437FromUtf8("\xC3("), "?(");          // lead byte without its continuation
}

}  // namespace
