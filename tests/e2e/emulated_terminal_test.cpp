// The emulated terminal the whole-program tests read their screens from. A program's output
// comes off the pty in reads that fall anywhere, inside an escape sequence or a character's
// UTF-8 bytes alike: the screen must be the same however the bytes were cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "site.h"

namespace e2e {
namespace {

// The first cell (text, colours) or cursor where the two screens differ; empty when none.
std::string FirstDifference(const VtermScreen& a, const VtermScreen& b) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      if (a.CellText(row, column) != b.CellText(row, column) ||
          !(a.Foreground(row, column) == b.Foreground(row, column)) ||
          !(a.Background(row, column) == b.Background(row, column))) {
        return "cell " + std::to_string(row) + "," + std::to_string(column) + ": \"" +
               a.CellText(row, column) + "\" against \"" + b.CellText(row, column) + "\"\n" +
               b.Dump();
      }
    }
  }
  if (!(a.Cursor() == b.Cursor())) return "cursor";
  return "";
}

void FeedInPieces(VtermScreen& screen, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    screen.Feed(std::string_view(bytes).substr(at, piece));
  }
}

struct Stream {
  const char* name;
  std::string bytes;
  const char* row2;  // what row 2 shows
};
void PrintTo(const Stream& s, std::ostream* out) { *out << s.name; }

class CutOutput : public ::testing::TestWithParam<Stream> {};

// Every cut of the stream into two feeds, and feeds of a few fixed sizes down to one byte.
TEST_P(CutOutput, ShowsTheSameScreenAsOneFeed) {
  const Stream& s = GetParam();
  VtermScreen whole;
  whole.Feed(s.bytes);
  EXPECT_EQ(s.row2, whole.RowText(2));
  for (size_t cut = 1; cut < s.bytes.size(); ++cut) {
    VtermScreen screen;
    screen.Feed(std::string_view(s.bytes).substr(0, cut));
    screen.Feed(std::string_view(s.bytes).substr(cut));
    ASSERT_EQ("", FirstDifference(whole, screen)) << "cut after byte " << cut;
  }
  for (size_t piece : {1, 2, 3, 5}) {
    VtermScreen screen;
    FeedInPieces(screen, s.bytes, piece);
    ASSERT_EQ("", FirstDifference(whole, screen)) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EmulatedTerminal, CutOutput,
    ::testing::Values(
        Stream{"BoxDrawing", "\x1b[2;3H\x1b[0;37;40m\u2500\u2500 \u2502 \u2584\u2580\u258c\u2590",
               "  \u2500\u2500 \u2502 \u2584\u2580\u258c\u2590"},
        Stream{"TwoAndFourByteCharacters", "\x1b[2;1H\u00e9\U00010348\u00e9x", "\u00e9\U00010348\u00e9x"},
        Stream{"CharactersBetweenSequences",
               "\x1b[2;1H\x1b[1;33;44m\u2500\x1b[0m\u2500\x1b[2;10H\u2550\x1b[K", "\u2500\u2500       \u2550"},
        // A broken sequence stays broken, however it is cut: a replacement for the lone lead
        // byte, and the next character whole.
        Stream{"BrokenSequence", "\x1b[2;1Ha\xe2\x94" "b\u2500", "a\ufffdb\u2500"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own output of a short run (a first run, its recording stopped at once), cut
// at every byte: the screen a test reads does not depend on where the pty's reads fell.
TEST(EmulatedTerminalOfARun, ShowsTheProgramsScreenWhereverItsOutputWasCut) {
  Site site;
  auto run = site.Start();
  run->Type(" \x1b");
  ExitStatus status = run->WaitForExit();
  ASSERT_TRUE(status.exited) << Describe(status);
  const std::string& output = run->Output();
  VtermScreen whole;
  whole.Feed(output);
  ASSERT_EQ("", FirstDifference(run->Screen(), whole));
  for (size_t cut = 1; cut < output.size(); ++cut) {
    VtermScreen screen;
    screen.Feed(std::string_view(output).substr(0, cut));
    screen.Feed(std::string_view(output).substr(cut));
    ASSERT_EQ("", FirstDifference(whole, screen)) << "cut after byte " << cut;
  }
  VtermScreen bytewise;
  FeedInPieces(bytewise, output, 1);
  EXPECT_EQ("", FirstDifference(whole, bytewise));
}

}  // namespace
}  // namespace e2e
