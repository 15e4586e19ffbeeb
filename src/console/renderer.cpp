// The renderer keeps, for every cell, what it last sent (or kUnknown), and for the terminal
// its cursor and SGR state, so that it never repeats what is already there. PC colours are
// IRGB, ANSI colours BGR: the tables below translate.
#include "console/renderer.h"

#include <algorithm>
#include <string_view>

#include "console/cp437.h"

namespace {

// PC colour number (IRGB) -> ANSI colour number (BGR), the intensity bit apart.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void AppendNumber(std::string& out, int number) { out += std::to_string(number); }

void AppendRgb(std::string& out, int selector, uint32_t rgb) {
  out += ';';
  AppendNumber(out, selector);
  out += ";2;";
  AppendNumber(out, static_cast<int>(rgb >> 16));
  out += ';';
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFF));
  out += ';';
  AppendNumber(out, static_cast<int>(rgb & 0xFF));
}

std::string SgrOf(ColourMode mode, uint8_t attribute) {
  if (mode == ColourMode::None) return "";
  int foreground = attribute & 15;
  int background = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (mode == ColourMode::TrueColour) {
    AppendRgb(sgr, 38, kVgaPalette[foreground]);
    AppendRgb(sgr, 48, kVgaPalette[background]);
  } else {
    sgr += ';';
    AppendNumber(sgr, (foreground >= 8 ? 90 : 30) + kAnsiOfPc[foreground & 7]);
    sgr += ';';
    AppendNumber(sgr, 40 + kAnsiOfPc[background]);
  }
  if (attribute & 128) sgr += ";5";
  sgr += 'm';
  return sgr;
}

}  // namespace

ColourMode ColourModeFrom(const char* noColor, const char* colorTerm) {
  if (noColor != nullptr && noColor[0] != '\0') return ColourMode::None;
  std::string_view term = colorTerm == nullptr ? "" : colorTerm;
  if (term == "truecolor" || term == "24bit") return ColourMode::TrueColour;
  return ColourMode::Ansi16;
}

Renderer::Renderer(ColourMode mode) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    sgr_[attribute] = SgrOf(mode, static_cast<uint8_t>(attribute));
  }
  Invalidate();
  // Row 25 lies outside the text area: the terminal keeps there what it had, as DOS does,
  // until the model's row 25 changes.
  std::fill(sent_.begin() + Screen::kTextAreaRows * Screen::kColumns, sent_.end(),
            Packed(Cell{' ', Screen::kStartAttribute}));
}

void Renderer::SetTerminalSize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
}

std::string Renderer::Begin() {
  std::string out = "\x1b[?7l\x1b[?25h";
  int bottom = std::min(rows_, Screen::kTextAreaRows);
  if (bottom >= 2) out += "\x1b[1;" + std::to_string(bottom) + "r";
  cursorRow_ = 0;  // setting the scrolling region homes the cursor; make the next move explicit
  cursorColumn_ = 0;
  attribute_ = kUnknown;
  return out;
}

void Renderer::Invalidate() {
  sent_.fill(kUnknown);
  ForgetCursorAndColour();
}

void Renderer::ForgetCursorAndColour() {
  cursorRow_ = 0;
  cursorColumn_ = 0;
  attribute_ = kUnknown;
}

std::string Renderer::Frame(const Screen& screen) {
  std::string out;
  int lastRow = std::min(rows_, Screen::kRows);
  int lastColumn = std::min(columns_, Screen::kColumns);
  for (int row = 1; row <= lastRow; ++row) {
    for (int column = 1; column <= lastColumn; ++column) {
      Cell cell = screen.CellAt(row, column);
      int32_t& sent = sent_[(row - 1) * Screen::kColumns + (column - 1)];
      if (sent == Packed(cell)) continue;
      DrawCell(out, row, column, cell);
      sent = Packed(cell);
    }
  }
  // The cursor just past column 80 is shown on column 80; on a small terminal, at its edge.
  int row = std::min(screen.CursorRow(), lastRow);
  int column = std::min(screen.CursorColumn(), lastColumn);
  if (row != cursorRow_ || column != cursorColumn_) PlaceCursor(out, row, column);
  return out;
}

std::string Renderer::End(const Screen& screen) {
  std::string out = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";
  attribute_ = kUnknown;
  cursorRow_ = 0;
  cursorColumn_ = 0;
  PlaceCursor(out, std::min(screen.CursorRow(), rows_),
              std::min(screen.CursorColumn(), std::min(columns_, Screen::kColumns)));
  return out;
}

void Renderer::DrawCell(std::string& out, int row, int column, Cell cell) {
  if (row != cursorRow_ || column != cursorColumn_) PlaceCursor(out, row, column);
  Colour(out, cell.attribute);
  out += Cp437ToUtf8(cell.character);
  // Without auto-wrap the cursor stays on the last column; how it stands there differs
  // between terminals, so the next cell there is placed explicitly.
  cursorColumn_ = column < columns_ ? column + 1 : 0;
}

void Renderer::PlaceCursor(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Renderer::Colour(std::string& out, uint8_t attribute) {
  if (attribute_ == attribute) return;
  out += sgr_[attribute];
  attribute_ = attribute;
}
