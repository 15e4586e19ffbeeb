// Expected screens kept as small text fixtures, compared cell by cell with a VtermScreen.
// The fixtures are in tests/fixtures. A fixture names its rows ("rows 6 19"), then gives each row's
// characters and then each row's colours, every line ended by '|' after column 80. In the
// characters '?' matches any cell; in the colours a hex digit is a PC text colour on black and '.'
// is not compared.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "support/vterm_screen.h"

// How a terminal shows the PC's colours: as the 16 ANSI colours (PC numbers are IRGB, ANSI
// numbers BGR), as the VGA palette in 24-bit colour, or not at all.
enum class TerminalColours { Ansi16, TrueColour, None };
CellColour PcColourOn(TerminalColours terminal, int pcColour);

class ExpectedScreen {
 public:
  ExpectedScreen(int firstRow, int lastRow);  // blanks, colours not compared
  static ExpectedScreen Load(const std::filesystem::path& fixture);

  // Overlays a text (UTF-8, '?' for any cell) at a position; colour -1 leaves it uncompared.
  ExpectedScreen& Put(int row, int column, std::string_view text, int pcColour = -1);

  // Empty when the screen matches; otherwise the differing cells and both pictures.
  std::string Differences(const VtermScreen& screen, TerminalColours terminal) const;
  // The same against the console's own screen model, whose colours are PC attributes.
  std::string Differences(const Screen& screen) const;

  // Leaves the colours of blank cells uncompared (a terminal need not paint a blank).
  ExpectedScreen& WithoutColoursOfBlanks();

 private:
  struct Cell {
    std::string text = " ";
    int colour = -1;
  };
  std::string Report(const std::function<std::string(int row, int column, const Cell&)>& problemAt,
                     const std::string& shown) const;

  int firstRow_;
  std::vector<std::vector<Cell>> rows_;
};

std::vector<std::string> SplitCells(std::string_view utf8);  // one UTF-8 character each
