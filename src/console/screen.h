// The exact model of the PC's 25 x 80 colour text screen: cells of a code page 437 byte and a
// PC attribute, the current colour pair and the cursor, with the write, line-end and scroll
// rules of the console. No I/O: a renderer shows the model, tests read it.
// Rows and columns count from 1, as on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct Cell {
  uint8_t character;
  uint8_t attribute;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kTextAreaRows = 24;  // a line end on row 24 scrolls rows 1-24 only
  static constexpr uint8_t kStartAttribute = 7;  // light grey on black

  Screen();  // blank cells in 7 on 0, cursor at 1,1

  // The console operations on the model. Out-of-range arguments raise failure code 5.
  void Clear();
  void SetColour(int foreground, int background);
  void MoveCursor(int row, int column);
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteNumber(int16_t value);
  void LineEnd();

  Cell CellAt(int row, int column) const { return cells_[Index(row, column)]; }
  uint8_t CharacterAt(int row, int column) const { return CellAt(row, column).character; }
  uint8_t AttributeAt(int row, int column) const { return CellAt(row, column).attribute; }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }  // 81 just after a text ending in column 80
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  uint8_t CurrentAttribute() const { return attribute_; }
  // Grows with every change of a cell, so that a renderer can tell the model has not changed.
  uint64_t Changes() const { return changes_; }

  // The characters of a row as UTF-8, all 80 columns.
  std::string RowText(int row) const;
  // Rows first..last as UTF-8 lines, each with its trailing blanks removed and ending in '\n'.
  std::string TextOfRows(int firstRow, int lastRow) const;

 private:
  static int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  void PutCharacter(uint8_t character);
  void ScrollTextArea();
  void BlankRow(int row);

  std::array<Cell, kRows * kColumns> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  uint8_t attribute_ = kStartAttribute;
  uint64_t changes_ = 0;
};

// The PC cell attribute of a colour pair: (background mod 8) * 16 + (foreground mod 16), plus
// 128 (blinking) for a foreground of 16 or more.
uint8_t AttributeOf(int foreground, int background);
