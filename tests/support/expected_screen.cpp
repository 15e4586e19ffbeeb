// ExpectedScreen: loads fixtures, overlays texts and compares them with a terminal's screen,
// colours included. Backgrounds are always expected black: the program writes every text on
// PC colour 0.
#include "support/expected_screen.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console/cp437.h"

namespace {

constexpr int kColumns = 80;
// Swaps bits 0 and 2 of a colour number, since red and blue trade places between the two
// numberings: PC 4 (red) becomes ANSI 1 and PC 6 becomes 3, while 0, 2, 5 and 7 stay.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by PC colour, each entry 0xRRGGBB. Entry 6 breaks the regular pattern: its green is
// halved to 0x55, which gives brown instead of dark yellow.
constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A default background is accepted by name only where the terminal shows no colours; with colours,
// the cell must equal PC colour 0 as that terminal shows it.
bool IsBlackBackground(const CellColour& colour, TerminalColours terminal) {
  return colour == PcColourOn(terminal, 0) ||
         (terminal == TerminalColours::None && colour == CellColour::Default());
}

// Row numbers are padded to two places so the columns line up, and the closing bar makes trailing
// blanks visible.
std::string Picture(const VtermScreen& screen, int firstRow, int lastRow) {
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    if (row < 10) out += ' ';
    out += std::to_string(row);
    out += '|';
    out += screen.Text(row, 1, kColumns);
    out += "|\n";
  }
  return out;
}

}  // namespace

CellColour PcColourOn(TerminalColours terminal, int pcColour) {
  switch (terminal) {
    case TerminalColours::Ansi16:
      // The table covers only the low three bits; the intensity bit has the same value in both
      // numberings and is added back. PC 12 gives 1 + 8 = 9.
      return CellColour::Indexed(kAnsiOfPc[pcColour & 7] + (pcColour & 8));
    case TerminalColours::TrueColour: {
      uint32_t rgb = kVga[pcColour & 15];
      return CellColour::Rgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb));
    }
    case TerminalColours::None:
      return CellColour::Default();
  }
  return CellColour::Default();
}

// The lead byte alone decides a character's length, so the text must be valid UTF-8: a lead of
// 0xE2 is below 0xF0 and takes three bytes. Each character counts as one cell, whatever its
// display width.
std::vector<std::string> SplitCells(std::string_view utf8) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cells.emplace_back(utf8.substr(i, length));
    i += length;
  }
  return cells;
}

// Both row numbers are inclusive: rows 6 to 19 make 14 rows, and row 6 is stored at index 0.
ExpectedScreen::ExpectedScreen(int firstRow, int lastRow)
    : firstRow_(firstRow), rows_(static_cast<size_t>(lastRow - firstRow + 1),
                                 std::vector<Cell>(kColumns)) {}

ExpectedScreen ExpectedScreen::Load(const std::filesystem::path& fixture) {
  std::ifstream in(fixture);
  if (!in) throw std::runtime_error("no fixture " + fixture.string());
  std::string line;
  int first = 0, last = 0;
  while (std::getline(in, line)) {
    // Blank lines and '#' lines are skipped only ahead of the rows line; after it every line
    // counts as screen data. A file that ends without a rows line leaves both numbers 0 and fails
    // as too short at the first row read.
    if (line.empty() || line[0] == '#') continue;
    if (std::sscanf(line.c_str(), "rows %d %d", &first, &last) == 2) break;
    throw std::runtime_error(fixture.string() + ": no rows line");
  }
  ExpectedScreen expected(first, last);
  auto nextRow = [&](int row) {
    if (!std::getline(in, line)) throw std::runtime_error(fixture.string() + ": too short");
    std::vector<std::string> cells = SplitCells(line);
    // The bar is the 81st cell. Requiring it catches trailing blanks lost from a fixture line,
    // which would otherwise go unnoticed.
    if (cells.size() != kColumns + 1 || cells.back() != "|")
      throw std::runtime_error(fixture.string() + ": row " + std::to_string(row) +
                               " is not 80 cells and '|'");
    cells.pop_back();
    return cells;
  };
  for (int row = first; row <= last; ++row) {
    std::vector<std::string> cells = nextRow(row);
    for (int c = 0; c < kColumns; ++c) expected.rows_[row - first][c].text = cells[c];
  }
  // The colour block follows the whole character block in the stream, so this loop must run
  // second.
  for (int row = first; row <= last; ++row) {
    std::vector<std::string> cells = nextRow(row);
    // A colour cell is one hex digit, so "C" becomes 12; a character that is neither '.' nor a hex
    // digit makes std::stoi throw.
    for (int c = 0; c < kColumns; ++c)
      expected.rows_[row - first][c].colour =
          cells[c] == "." ? -1 : std::stoi(cells[c], nullptr, 16);
  }
  return expected;
}

// Text running past column 80 is cut off, while a row outside the expected range throws from at().
// Colour is replaced along with the text, so the default -1 also drops a colour set there earlier.
ExpectedScreen& ExpectedScreen::Put(int row, int column, std::string_view text, int pcColour) {
  int c = column;
  for (const std::string& cell : SplitCells(text)) {
    if (c > kColumns) break;
    rows_.at(static_cast<size_t>(row - firstRow_))[static_cast<size_t>(c - 1)] = {cell, pcColour};
    ++c;
  }
  return *this;
}

// Works on the cells as they are now, so blanks overlaid by a later Put with a colour are compared
// again. Cells holding '?' keep their colour.
ExpectedScreen& ExpectedScreen::WithoutColoursOfBlanks() {
  for (std::vector<Cell>& row : rows_) {
    for (Cell& cell : row) {
      if (cell.text == " ") cell.colour = -1;
    }
  }
  return *this;
}

std::string ExpectedScreen::Differences(const VtermScreen& screen,
                                        TerminalColours terminal) const {
  auto problemAt = [&](int row, int c, const Cell& want) -> std::string {
    std::string text = screen.CellText(row, c);
    if (want.text != "?" && want.text != text) {
      return "'" + text + "' instead of '" + want.text + "'";
    }
    // Reached for '?' cells too: the wildcard frees only the character, not its colour.
    if (want.colour >= 0 && !(screen.Foreground(row, c) == PcColourOn(terminal, want.colour))) {
      return "colour " + Describe(screen.Foreground(row, c)) + " instead of " +
             Describe(PcColourOn(terminal, want.colour));
    }
    // Tied to the same condition as the foreground, so a colour of -1 leaves the background
    // unchecked as well.
    if (want.colour >= 0 && !IsBlackBackground(screen.Background(row, c), terminal)) {
      return "background " + Describe(screen.Background(row, c)) + " instead of black";
    }
    return "";
  };
  const int lastRow = firstRow_ + static_cast<int>(rows_.size()) - 1;
  return Report(problemAt, Picture(screen, firstRow_, lastRow));
}

std::string ExpectedScreen::Differences(const Screen& screen) const {
  auto problemAt = [&](int row, int c, const Cell& want) -> std::string {
    std::string text(Cp437ToUtf8(screen.CharacterAt(row, c)));
    if (want.text != "?" && want.text != text) {
      return "'" + text + "' instead of '" + want.text + "'";
    }
    // The attribute is compared as one number, without a separate background check as for a
    // terminal.
    if (want.colour >= 0 && screen.AttributeAt(row, c) != want.colour) {
      return "attribute " + std::to_string(screen.AttributeAt(row, c)) + " instead of " +
             std::to_string(want.colour);
    }
    return "";
  };
  std::string shown;
  for (size_t r = 0; r < rows_.size(); ++r) {
    const int row = firstRow_ + static_cast<int>(r);
    shown += (row < 10 ? " " : "") + std::to_string(row) + "|";
    for (int c = 1; c <= kColumns; ++c) shown += Cp437ToUtf8(screen.CharacterAt(row, c));
    shown += "|\n";
  }
  return Report(problemAt, shown);
}

// Both comparisons end here: problemAt returns an empty text for a matching cell, and rows and
// columns are passed to it as screen positions counted from 1.
std::string ExpectedScreen::Report(
    const std::function<std::string(int row, int column, const Cell&)>& problemAt,
    const std::string& shownPicture) const {
  std::ostringstream report;
  int shown = 0;
  for (size_t r = 0; r < rows_.size(); ++r) {
    int row = firstRow_ + static_cast<int>(r);
    for (int c = 1; c <= kColumns; ++c) {
      const std::string problem = problemAt(row, c, rows_[r][static_cast<size_t>(c - 1)]);
      if (problem.empty()) continue;
      // The counter rises for every differing cell, though only the first 12 are described: 15
      // differences give 12 lines and "... 3 more cells differ".
      if (shown++ < 12) report << "row " << row << ", column " << c << ": " << problem << "\n";
    }
  }
  if (shown == 0) return "";
  if (shown > 12) report << "... " << shown - 12 << " more cells differ\n";
  std::string wanted;
  for (size_t r = 0; r < rows_.size(); ++r) {
    int row = firstRow_ + static_cast<int>(r);
    wanted += (row < 10 ? " " : "") + std::to_string(row) + "|";
    for (const Cell& cell : rows_[r]) wanted += cell.text;
    wanted += "|\n";
  }
  report << "expected:\n" << wanted << "shown:\n" << shownPicture;
  return report.str();
}
