// The screen model: writes, line ends, scrolling, the number format, colours and the
// range checks that raise failure code 5.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "base/failure.h"

namespace {

// Every row as its trimmed text, so a test can say which rows must not change.
std::vector<std::string> Rows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line = screen.TextOfRows(row, row);
    // TextOfRows ends each row with a line feed, even a blank row, so there is always one
    // character to take off here.
    line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

// A screen whose row r starts with the text "r<r>", row 25 included.
Screen NumberedRows() {
  // Each row is reached by MoveCursor and written without a line end, so filling rows 24 and 25
  // cannot scroll the screen. The cursor is left behind "r25", so tests move it before they write.
  Screen screen;
  for (int row = 1; row <= Screen::kRows; ++row) {
    screen.MoveCursor(row, 1);
    screen.WriteText("r" + std::to_string(row));
  }
  return screen;
}

struct WriteCase {
  const char* name;
  int row, column;
  int length;          // characters of 'x'
  bool line;           // WriteLine instead of WriteText
  int cursorRow, cursorColumn;
  // A cell that must hold an 'x' once the write is over, so its row counts after any scrolling:
  // text written on row 24 by WriteLine is looked for on row 23. In the 85-character case it is
  // the last 'x', at row 6, column 5.
  int firstRowWritten, firstColumnWritten;
};
// GoogleTest finds this by its name and prints the case name in messages instead of the raw bytes
// of the struct.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteRules : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteRules, CursorAndCells) {
  const WriteCase& c = GetParam();
  Screen screen = NumberedRows();
  screen.MoveCursor(c.row, c.column);
  std::string text(static_cast<size_t>(c.length), 'x');
  if (c.line) {
    screen.WriteLine(text);
  } else {
    screen.WriteText(text);
  }
  EXPECT_EQ(screen.CursorRow(), c.cursorRow);
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
  // With no characters written there is no 'x' to find, so the empty cases check the cursor alone.
  if (c.length > 0) {
    EXPECT_EQ(screen.CharacterAt(c.firstRowWritten, c.firstColumnWritten), 'x');
  }
}

// Text that fits stays on its row: 10 characters from column 71 fill columns 71 to 80 and leave
// the cursor at 81, and a line end from there moves down one row, not two. From column 75 the same
// text would need column 84, so all of it goes to row 6 and ends with the cursor at 11. Text
// longer than a row is split: 85 from column 1 is 80 on row 5 and 5 on row 6.
INSTANTIATE_TEST_SUITE_P(
    Screen, WriteRules,
    testing::Values(
        WriteCase{"LineOf22At14_52GoesToNextRow", 14, 52, 22, true, 15, 1, 14, 52},
        WriteCase{"TextEndingInColumn80LeavesCursorAt81", 5, 71, 10, false, 5, 81, 5, 71},
        WriteCase{"LineEndingInColumn80MovesOnlyOnce", 5, 71, 10, true, 6, 1, 5, 71},
        WriteCase{"TextTooLongForTheRowStartsOnTheNext", 5, 75, 10, false, 6, 11, 6, 1},
        WriteCase{"TextLongerThanARowFromColumn1Wraps", 5, 1, 85, false, 6, 6, 6, 5},
        WriteCase{"EmptyTextLeavesCursor", 5, 9, 0, false, 5, 9, 5, 9},
        WriteCase{"EmptyLineIsALineEnd", 5, 9, 0, true, 6, 1, 5, 9},
        WriteCase{"LineOnRow23EndsOnRow24", 23, 1, 5, true, 24, 1, 23, 1},
        WriteCase{"LineOnRow24ScrollsAndStaysOn24", 24, 1, 5, true, 24, 1, 23, 1},
        WriteCase{"LineOnRow25ScrollsAndGoesTo24", 25, 1, 5, true, 24, 1, 25, 1}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(Screen, StartsBlankInGreyOnBlackWithCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.Foreground(), 7);
  EXPECT_EQ(screen.Background(), 0);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // ASSERT stops at the first wrong cell, where EXPECT could report every cell of the screen.
      ASSERT_EQ(screen.CellAt(row, column), (Cell{' ', 7}));
    }
  }
}

TEST(Screen, LineOf22At14_52LeavesRow15Alone) {
  Screen screen = NumberedRows();
  screen.MoveCursor(14, 52);
  screen.WriteLine(std::string(22, 'x'));
  std::vector<std::string> rows = Rows(screen);
  // The index is the row less one. "r14" fills columns 1 to 3, so 48 blanks cover columns 4 to 51
  // and the text starts at 52.
  EXPECT_EQ(rows[13], "r14" + std::string(48, ' ') + std::string(22, 'x'));
  EXPECT_EQ(rows[14], "r15");
}

TEST(Screen, LineOnRow23DoesNotScroll) {
  Screen screen = NumberedRows();
  std::vector<std::string> before = Rows(screen);
  screen.MoveCursor(23, 10);
  screen.WriteLine("abc");
  std::vector<std::string> after = Rows(screen);
  before[22] = "r23      abc";
  EXPECT_EQ(after, before);
}

TEST(Screen, LineOnRow24ScrollsRows1To24AndKeepsRow25) {
  Screen screen = NumberedRows();
  // Set after the rows were numbered, so the new colours can only come from "end" and from the row
  // that scrolling brings in; row 25 must still show the start attribute.
  screen.SetColour(14, 1);
  screen.MoveCursor(24, 5);
  screen.WriteLine("end");
  std::vector<std::string> rows = Rows(screen);
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(rows[row - 1], "r" + std::to_string(row + 1));
  EXPECT_EQ(rows[22], "r24 end");
  EXPECT_EQ(rows[23], "");
  EXPECT_EQ(rows[24], "r25");
  // The row brought in is blank in the current colours.
  EXPECT_EQ(screen.AttributeAt(24, 1), AttributeOf(14, 1));
  EXPECT_EQ(screen.AttributeAt(25, 1), Screen::kStartAttribute);
}

TEST(Screen, SeventySingleCharactersFrom6_6EndAtColumn76) {
  Screen screen;
  screen.MoveCursor(6, 6);
  for (int i = 0; i < 70; ++i) screen.WriteText(std::string(1, static_cast<char>('A' + i % 26)));
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorColumn(), 76);
  EXPECT_EQ(screen.CharacterAt(6, 5), ' ');
  EXPECT_EQ(screen.CharacterAt(6, 6), 'A');
  // Column 75 takes the last character, i = 69, and 69 % 26 is 17, the letter 'R'.
  EXPECT_EQ(screen.CharacterAt(6, 75), 'A' + 69 % 26);
  EXPECT_EQ(screen.CharacterAt(6, 76), ' ');
}

TEST(Screen, ClearBlanksRows1To24InCurrentColoursAndKeepsRow25) {
  Screen screen = NumberedRows();
  screen.SetColour(14, 0);
  screen.MoveCursor(25, 10);
  screen.WriteText("bottom");
  screen.SetColour(14, 0);
  screen.Clear();
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      ASSERT_EQ(screen.CellAt(row, column), (Cell{' ', AttributeOf(14, 0)})) << row << "," << column;
    }
  }
  // "r25" and six blanks put "bottom" at column 10; the text survives although the cursor stood on
  // row 25 when Clear was called.
  EXPECT_EQ(Rows(screen)[24], "r25      bottom");
}

struct NumberCase {
  const char* name;
  int16_t value;
  const char* text;
};
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

class NumberFormat : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormat, SignDigitsAndOneBlank) {
  Screen screen;
  screen.MoveCursor(3, 10);
  screen.WriteNumber(GetParam().value);
  std::string expected = GetParam().text;
  std::string written;
  // One cell more than the expected text is read, so a number followed by an extra character fails
  // too.
  for (size_t i = 0; i < expected.size() + 1; ++i) {
    written += static_cast<char>(screen.CharacterAt(3, 10 + static_cast<int>(i)));
  }
  EXPECT_EQ(written, expected + " ");  // the cell after the number is untouched (blank)
  EXPECT_EQ(screen.CursorColumn(), 10 + static_cast<int>(expected.size()));
}

// A number that is not negative gets a blank where the minus would stand, so 62 takes four cells
// and moves the cursor from 10 to 14. The magnitude of -32768 does not fit in int16_t, so negating
// it in 16 bits would go wrong.
INSTANTIATE_TEST_SUITE_P(Screen, NumberFormat,
                         testing::Values(NumberCase{"SixtyTwo", 62, " 62 "},
                                         NumberCase{"Zero", 0, " 0 "},
                                         NumberCase{"MinusFive", -5, "-5 "},
                                         NumberCase{"Smallest", -32768, "-32768 "},
                                         NumberCase{"Largest", 32767, " 32767 "}),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           return std::string(info.param.name);
                         });

struct ColourCase {
  int foreground, background;
  int attribute;
};

TEST(Screen, WrittenCharactersTakeTheAttributeOfTheColourPair) {
  // The low four bits are the foreground modulo 16, the next three the background modulo 8, and
  // the top bit is set for foregrounds from 16 up. So 28 on 0 is 0x80 + 12 = 0x8C, and 3 on 9 is
  // 0x10 + 3 = 0x13.
  const ColourCase cases[] = {
      {7, 0, 0x07},  {14, 0, 0x0E},  {10, 0, 0x0A},   {12, 0, 0x0C},  {15, 15, 0x7F},
      {3, 9, 0x13},  {16, 0, 0x80},  {28, 0, 0x8C},   {31, 15, 0xFF}, {0, 8, 0x00},
  };
  for (const ColourCase& c : cases) {
    Screen screen;
    screen.SetColour(c.foreground, c.background);
    screen.MoveCursor(2, 2);
    screen.WriteText("Q");
    EXPECT_EQ(screen.AttributeAt(2, 2), c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(screen.AttributeAt(2, 3), Screen::kStartAttribute) << "neighbour kept its colour";
  }
}

TEST(Screen, CellsKeepTheirColourWhenTheColourChanges) {
  Screen screen;
  screen.SetColour(10, 0);
  screen.MoveCursor(4, 1);
  screen.WriteText("a");
  screen.SetColour(12, 0);
  screen.WriteText("b");
  EXPECT_EQ(screen.AttributeAt(4, 1), 10);
  EXPECT_EQ(screen.AttributeAt(4, 2), 12);
}

struct RangeCase {
  const char* name;
  bool colour;  // SetColour, else MoveCursor
  // Foreground and background when colour is true, otherwise row and column.
  int first, second;
};
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class OutOfRange : public testing::TestWithParam<RangeCase> {};

TEST_P(OutOfRange, RaisesFailure5AndChangesNothing) {
  const RangeCase& c = GetParam();
  Screen screen;
  // Colour and cursor differ from those of a new screen, so a failed call that reset them would be
  // noticed as well.
  screen.SetColour(14, 0);
  screen.MoveCursor(5, 5);
  try {
    if (c.colour) {
      screen.SetColour(c.first, c.second);
    } else {
      screen.MoveCursor(c.first, c.second);
    }
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could catch.
    FAIL() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, 5);
  }
  EXPECT_EQ(screen.Foreground(), 14);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 5);
}

// Each case puts one argument just past its range and keeps the other valid. Column 81 is refused
// here although a write that fills column 80 leaves the cursor there.
INSTANTIATE_TEST_SUITE_P(
    Screen, OutOfRange,
    testing::Values(RangeCase{"Foreground32", true, 32, 0}, RangeCase{"ForegroundNegative", true, -1, 0},
                    RangeCase{"Background16", true, 7, 16}, RangeCase{"BackgroundNegative", true, 7, -1},
                    RangeCase{"Row0", false, 0, 1}, RangeCase{"Row26", false, 26, 1},
                    RangeCase{"Column0", false, 1, 0}, RangeCase{"Column81", false, 1, 81}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(Screen, AcceptsTheEdgesOfTheRanges) {
  Screen screen;
  EXPECT_NO_THROW(screen.SetColour(31, 15));
  EXPECT_NO_THROW(screen.SetColour(0, 0));
  EXPECT_NO_THROW(screen.MoveCursor(25, 80));
  EXPECT_NO_THROW(screen.MoveCursor(1, 1));
}

TEST(Screen, TextOfRowsShowsCodePage437AsUtf8) {
  Screen screen;
  screen.MoveCursor(2, 3);
  // Each of these characters becomes one code page 437 byte and takes one cell, and TextOfRows
  // turns it back into UTF-8. The blank row 1 yields just its line feed.
  screen.WriteText(Cp437FromUtf8("▐<──>│▌"));
  EXPECT_EQ(screen.TextOfRows(1, 2), "\n  ▐<──>│▌\n");
}

}  // namespace
