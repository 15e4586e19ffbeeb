// Brings a terminal up to date with the screen model with ECMA-48 sequences: absolute cursor
// positioning, auto-wrap off, scrolling region rows 1-24, code page 437 as UTF-8 and PC
// colours as SGR. It remembers the frame it sent and the terminal's cursor and colour, so a
// frame holds only the cells that changed. It makes byte texts; the caller writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/screen.h"

enum class ColourMode { None, Ansi16, TrueColour };

// NO_COLOR set and not empty: none; COLORTERM truecolor or 24bit: 24-bit; else 16 colours.
ColourMode ColourModeFrom(const char* noColor, const char* colorTerm);

class Renderer {
 public:
  explicit Renderer(ColourMode mode);

  // A terminal smaller than 25 x 80 shows what fits; nothing is drawn past its edge.
  void SetTerminalSize(int rows, int columns);
  int TerminalRows() const { return rows_; }
  bool TerminalFits() const { return rows_ >= Screen::kRows && columns_ >= Screen::kColumns; }

  // Takes the terminal: auto-wrap off, scrolling region, cursor shown. The terminal's content
  // is unknown afterwards except row 25, which the program never writes.
  std::string Begin();
  // The bytes that make the terminal show the screen; empty when it already does.
  std::string Frame(const Screen& screen);
  // Forgets what the terminal shows: the next frame draws every cell.
  void Invalidate();
  // Forgets where the terminal's cursor stands and which colours it has, as after another
  // program has written to it: the next frame sets both before it draws.
  void ForgetCursorAndColour();
  // Gives the terminal back: default colours, no scrolling region, auto-wrap on, cursor shown
  // where the model has it.
  std::string End(const Screen& screen);

  int CursorRowSent() const { return cursorRow_; }
  int CursorColumnSent() const { return cursorColumn_; }

 private:
  static constexpr int32_t kUnknown = -1;
  static int32_t Packed(Cell cell) { return cell.character | (cell.attribute << 8); }
  void DrawCell(std::string& out, int row, int column, Cell cell);
  void PlaceCursor(std::string& out, int row, int column);
  void Colour(std::string& out, uint8_t attribute);

  std::array<std::string, 256> sgr_;  // the SGR sequence of each PC attribute
  std::array<int32_t, Screen::kRows * Screen::kColumns> sent_;
  int rows_ = Screen::kRows;
  int columns_ = Screen::kColumns;
  int cursorRow_ = 0;  // the terminal's cursor; 0 when unknown
  int cursorColumn_ = 0;
  int attribute_ = kUnknown;  // the terminal's current colours
};
