// The renderer's bytes fed into a real terminal emulator (libvterm): every cell's character
// and colour and the cursor must equal the model's, in 16-colour and 24-bit mode, after
// writes, a scroll, a clear and on a terminal too small for the screen.
#include "console/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "console/cp437.h"
#include "console/screen.h"

namespace {

// PC colours count blue as 1 and red as 4, ANSI colours the other way round, so 1 and 4 change
// places, as do 3 and 6; the others stay.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Red, green and blue from the high byte down, indexed by PC colour. Entry 6 breaks the pattern:
// it is brown, 0xAA5500, with half the green of a dark yellow.
constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Wraps one libvterm terminal and speaks the model's coordinates, rows and columns from 1, where
// libvterm counts from 0. Bytes go in through Feed; the tests then read back cells and cursor.
class Emulator {
 public:
  Emulator(int rows, int columns)
      : terminal_(vterm_new(rows, columns), vterm_free), rows_(rows), columns_(columns) {
    // The renderer sends its characters as UTF-8; without this the terminal would not join their
    // bytes into one character.
    vterm_set_utf8(terminal_.get(), 1);
    screen_ = vterm_obtain_screen(terminal_.get());
    // The hard reset gives the screen its starting state before any bytes arrive.
    vterm_screen_reset(screen_, 1);
  }
  void Feed(const std::string& bytes) {
    vterm_input_write(terminal_.get(), bytes.data(), bytes.size());
  }
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // Turns the cell's first code point back into UTF-8, so that it compares with Cp437ToUtf8. Three
  // bytes are enough, as the characters of code page 437 all lie below U+10000. U+2584 becomes E2
  // 96 84.
  std::string Character(int row, int column) const {
    uint32_t codePoint = Cell(row, column).chars[0];
    // A cell nothing was written to holds code point 0 and looks like a blank.
    if (codePoint == 0) return " ";
    std::string utf8;
    if (codePoint < 0x80) return std::string(1, static_cast<char>(codePoint));
    if (codePoint < 0x800) {
      utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
    } else {
      utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
      utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    return utf8;
  }
  void Cursor(int& row, int& column) const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_.get()), &position);
    row = position.row + 1;
    column = position.col + 1;
  }
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

 private:
  std::unique_ptr<VTerm, void (*)(VTerm*)> terminal_;
  // Belongs to terminal_ and goes with it, so it is not freed on its own.
  VTermScreen* screen_;
  int rows_, columns_;
};

// ColourMode::None has no branch here and would be compared as 16 colours; ExpectShows leaves the
// colours out before it comes to this call.
bool ColourIs(const VTermColor& colour, ColourMode mode, int pcColour) {
  if (mode == ColourMode::TrueColour) {
    uint32_t rgb = kVga[pcColour];
    return VTERM_COLOR_IS_RGB(&colour) && colour.rgb.red == (rgb >> 16) &&
           colour.rgb.green == ((rgb >> 8) & 0xFF) && colour.rgb.blue == (rgb & 0xFF);
  }
  // The low three bits go through the table and the bright bit is kept: 12 has low bits 4, which
  // become 1, and 1 + 8 gives ANSI colour 9.
  int ansi = kAnsiOfPc[pcColour & 7] + (pcColour & 8);
  return VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx == ansi;
}

// The emulator shows exactly the model, as far as it reaches.
void ExpectShows(const Emulator& emulator, const Screen& screen, ColourMode mode) {
  int lastRow = std::min(emulator.Rows(), Screen::kRows);
  int lastColumn = std::min(emulator.Columns(), Screen::kColumns);
  for (int row = 1; row <= lastRow; ++row) {
    for (int column = 1; column <= lastColumn; ++column) {
      SCOPED_TRACE(testing::Message() << "cell " << row << "," << column);
      // An ASSERT leaves this helper at the first wrong cell, which saves up to 2000 messages for
      // one fault; the calling test still goes on.
      ASSERT_EQ(emulator.Character(row, column), Cp437ToUtf8(screen.CharacterAt(row, column)));
      uint8_t attribute = screen.AttributeAt(row, column);
      VTermScreenCell cell = emulator.Cell(row, column);
      // Without colours only the characters are compared.
      if (mode == ColourMode::None) continue;
      // Row 25 keeps the terminal's own content until the model's row 25 changes.
      if (row == Screen::kRows && screen.CellAt(row, column) == Cell{' ', 7}) continue;
      // The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blinking in
      // bit 7: 158 is foreground 14 on background 1, blinking.
      ASSERT_TRUE(ColourIs(cell.fg, mode, attribute & 15));
      ASSERT_TRUE(ColourIs(cell.bg, mode, (attribute >> 4) & 7));
      ASSERT_EQ(cell.attrs.blink != 0, (attribute & 128) != 0);
    }
  }
  int row = 0, column = 0;
  emulator.Cursor(row, column);
  EXPECT_EQ(row, std::min(screen.CursorRow(), lastRow));
  // The terminal's cursor cannot stand beyond its last column, so a model position past the edge
  // is compared as the edge.
  EXPECT_EQ(column, std::min({screen.CursorColumn(), lastColumn, Screen::kColumns}));
}

// A screen with every kind of content: colours, blinking, all of code page 437, column 80.
void WriteSample(Screen& screen) {
  screen.SetColour(14, 0);
  screen.Clear();
  screen.SetColour(10, 0);
  screen.MoveCursor(4, 1);
  screen.WriteText(Cp437FromUtf8("▄▄▄▄▌ title ▐▀▀▀ │ ─── │"));
  for (int code = 1; code < 256; ++code) {
    // Codes 1 to 255 run through all 32 foreground values, and through backgrounds 0 to 7.
    screen.SetColour(code % 32, (code / 32) % 16);
    // Sixty-four codes to a row: code 64 starts row 7 at column 1, and code 255 ends in row 9 at
    // column 64.
    screen.MoveCursor(6 + code / 64, 1 + code % 64);
    screen.WriteText(std::string(1, static_cast<char>(code)));
  }
  screen.SetColour(12, 0);
  // Ten characters from column 71 end exactly in column 80, the place where a terminal with
  // auto-wrap could move on to the next row.
  screen.MoveCursor(23, 71);
  screen.WriteText("column 80!");
}

class RendererInEmulator : public testing::TestWithParam<ColourMode> {};

TEST_P(RendererInEmulator, ShowsTheModelAfterWritesScrollAndClear) {
  ColourMode mode = GetParam();
  Emulator emulator(25, 80);
  Renderer renderer(mode);
  Screen screen;
  // Begin comes before the first frame, as it sets the terminal up. All later frames go to the
  // same emulator, so anything left over from an earlier one shows as a difference.
  emulator.Feed(renderer.Begin());

  WriteSample(screen);
  emulator.Feed(renderer.Frame(screen));
  ExpectShows(emulator, screen, mode);

  screen.SetColour(11, 4);
  // Each WriteLine on row 24 scrolls rows 1-24 up by one, so the first line ends up in row 22 and
  // the second in row 23.
  screen.MoveCursor(24, 1);
  screen.WriteLine("scrolled in on row 24");
  screen.WriteLine("and once more");
  emulator.Feed(renderer.Frame(screen));
  ExpectShows(emulator, screen, mode);

  screen.SetColour(7, 1);
  screen.Clear();
  screen.MoveCursor(12, 30);
  screen.WriteText("after the clear");
  emulator.Feed(renderer.Frame(screen));
  ExpectShows(emulator, screen, mode);
}

INSTANTIATE_TEST_SUITE_P(Renderer, RendererInEmulator,
                         testing::Values(ColourMode::Ansi16, ColourMode::TrueColour,
                                         ColourMode::None),
                         [](const testing::TestParamInfo<ColourMode>& info) {
                           // The names become part of the test names, where GoogleTest takes only
                           // letters, digits and underscores.
                           switch (info.param) {
                             case ColourMode::Ansi16: return std::string("Ansi16");
                             case ColourMode::TrueColour: return std::string("TrueColour");
                             case ColourMode::None: return std::string("NoColour");
                           }
                           return std::string();
                         });

TEST(Renderer, NeverWrapsNorSwitchesToTheAlternateScreen) {
  Renderer renderer(ColourMode::Ansi16);
  Screen screen;
  std::string bytes = renderer.Begin();
  EXPECT_NE(bytes.find("\x1b[?7l"), std::string::npos) << "auto-wrap is switched off";
  EXPECT_NE(bytes.find("\x1b[1;24r"), std::string::npos) << "scrolling region rows 1-24";
  WriteSample(screen);
  // The bytes of Begin, Frame and End are gathered in one string, so the searches below cover the
  // whole life of the renderer.
  bytes += renderer.Frame(screen);
  bytes += renderer.End(screen);
  EXPECT_EQ(bytes.find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[?47"), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos) << "positions are absolute";
}

TEST(Renderer, SendsOnlyWhatChanged) {
  Renderer renderer(ColourMode::Ansi16);
  Screen screen;
  // The returned bytes are not needed, but the call is: the expectations below are for a renderer
  // that has begun.
  renderer.Begin();
  WriteSample(screen);
  renderer.Frame(screen);
  EXPECT_EQ(renderer.Frame(screen), "") << "nothing changed, nothing sent";
  screen.SetColour(10, 0);
  screen.MoveCursor(12, 40);
  screen.WriteText("7F");
  // One move, one colour, two characters, and the cursor is already after them.
  EXPECT_EQ(renderer.Frame(screen), "\x1b[12;40H\x1b[0;92;40m7F");
  screen.MoveCursor(12, 40);
  screen.WriteText("7E");
  // The '7' in column 40 is already on the terminal, so the move goes straight to column 41.
  EXPECT_EQ(renderer.Frame(screen), "\x1b[12;41HE") << "same colour, unchanged '7' skipped";
}

// Another program wrote to the terminal in between: the renderer may not trust its cursor.
TEST(Renderer, AfterForgettingTheCursorTheNextCellIsPlacedAndColoured) {
  Emulator emulator(25, 80);
  Renderer renderer(ColourMode::Ansi16);
  Screen screen;
  emulator.Feed(renderer.Begin());
  screen.SetColour(14, 0);
  screen.MoveCursor(22, 1);
  screen.WriteText("ab");
  emulator.Feed(renderer.Frame(screen));
  // Without this the renderer would take the cursor to be still behind "ab" and send a bare "c",
  // which would land in row 5 after the foreign output and in its red.
  renderer.ForgetCursorAndColour();
  emulator.Feed("\x1b[0;31m\x1b[5;5Hcommand output");
  screen.WriteText("c");  // continues right after "ab"
  emulator.Feed(renderer.Frame(screen));
  EXPECT_EQ(emulator.Character(22, 3), "c");
  EXPECT_TRUE(ColourIs(emulator.Cell(22, 3).fg, ColourMode::Ansi16, 14));
  int row = 0, column = 0;
  emulator.Cursor(row, column);
  EXPECT_EQ(row, 22);
  EXPECT_EQ(column, 4);
}

TEST(Renderer, LeavesRow25AsTheTerminalHadIt) {
  Emulator emulator(25, 80);
  // Fed before Begin, as text that stood on the terminal when the program started.
  emulator.Feed("\x1b[25;1Hleft by the shell");
  Renderer renderer(ColourMode::Ansi16);
  Screen screen;
  emulator.Feed(renderer.Begin());
  screen.SetColour(14, 0);
  screen.Clear();
  screen.MoveCursor(24, 1);
  screen.WriteLine("scrolls rows 1-24 only");
  emulator.Feed(renderer.Frame(screen));
  // The model's Clear must not reach the terminal's row 25, and neither must the scroll, which is
  // confined to rows 1-24.
  EXPECT_EQ(emulator.Character(25, 1) + emulator.Character(25, 2), "le");
  EXPECT_EQ(emulator.Character(23, 1), "s");
}

TEST(Renderer, SmallTerminalShowsWhatFitsWithoutGarbling) {
  Emulator emulator(20, 50);
  Renderer renderer(ColourMode::Ansi16);
  // The size is set before Begin, so that the first frame is already cut to it.
  renderer.SetTerminalSize(20, 50);
  EXPECT_FALSE(renderer.TerminalFits());
  Screen screen;
  emulator.Feed(renderer.Begin());
  WriteSample(screen);
  screen.MoveCursor(10, 40);
  // Columns 40 to 69 in the model, of which the terminal has room for 40 to 50. The other 19
  // characters must be dropped, not wrapped.
  screen.WriteText(std::string(30, '#'));  // runs past the terminal's edge
  emulator.Feed(renderer.Frame(screen));
  ExpectShows(emulator, screen, ColourMode::Ansi16);
  EXPECT_EQ(emulator.Character(11, 1), Cp437ToUtf8(screen.CharacterAt(11, 1)))
      << "nothing wrapped onto the next row";
}

TEST(Renderer, EndGivesTheTerminalBackWithTheCursorWhereTheModelHasIt) {
  Emulator emulator(25, 80);
  Renderer renderer(ColourMode::Ansi16);
  Screen screen;
  emulator.Feed(renderer.Begin());
  WriteSample(screen);
  screen.MoveCursor(23, 1);
  screen.WriteLine("done");
  emulator.Feed(renderer.Frame(screen));
  std::string end = renderer.End(screen);
  // In order: colours reset, the scrolling region back to the full screen, auto-wrap on, the
  // cursor visible. Resetting the region moves a terminal's cursor to the top left corner, so the
  // cursor has to be placed after it; the check of row 24 below would show a wrong order.
  EXPECT_NE(end.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(end.find("\x1b[r"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?7h"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
  emulator.Feed(end);
  int row = 0, column = 0;
  emulator.Cursor(row, column);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 1);
  // Auto-wrap is on again: text written past column 80 continues on the next row.
  emulator.Feed(std::string(85, 'w'));
  // From column 1 of row 24, 80 of the 85 letters fill that row and the last 5 reach column 5 of
  // row 25.
  EXPECT_EQ(emulator.Character(25, 5), "w");
}

TEST(Renderer, InvalidateRepaintsEverything) {
  Emulator emulator(25, 80);
  Renderer renderer(ColourMode::TrueColour);
  Screen screen;
  emulator.Feed(renderer.Begin());
  WriteSample(screen);
  emulator.Feed(renderer.Frame(screen));
  emulator.Feed("\x1b[2J");  // the terminal lost its content (a resize, a stopped job)
  // The model has not changed, so without this the next Frame would send nothing and the terminal
  // would stay empty.
  renderer.Invalidate();
  emulator.Feed(renderer.Begin());
  emulator.Feed(renderer.Frame(screen));
  ExpectShows(emulator, screen, ColourMode::TrueColour);
}

// A first argument that is not empty switches colours off whatever the second says. Otherwise
// "truecolor" and "24bit" select 24-bit colours, and an unknown or absent value falls back to 16.
TEST(Renderer, ColourModeFromTheEnvironment) {
  EXPECT_EQ(ColourModeFrom(nullptr, nullptr), ColourMode::Ansi16);
  EXPECT_EQ(ColourModeFrom(nullptr, "truecolor"), ColourMode::TrueColour);
  EXPECT_EQ(ColourModeFrom(nullptr, "24bit"), ColourMode::TrueColour);
  EXPECT_EQ(ColourModeFrom(nullptr, "yes"), ColourMode::Ansi16);
  EXPECT_EQ(ColourModeFrom("", "truecolor"), ColourMode::TrueColour) << "empty NO_COLOR counts not";
  EXPECT_EQ(ColourModeFrom("1", "truecolor"), ColourMode::None);
}

}  // namespace
