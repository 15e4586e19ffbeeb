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
  // The writes are called for every byte of every protected object, so the common case
  // (a short text that fits into its row, a line end above row 24) is inline here.
  [[gnu::always_inline]] void MoveCursor(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) RaiseRangeFailure();
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  [[gnu::always_inline]] void WriteText(std::string_view text) {
    const int length = static_cast<int>(text.size());
    if (length > kColumns + 1 - cursorColumn_) {
      WriteTextAcrossRows(text);
      return;
    }
    uint16_t* cell = &cells_[Index(cursorRow_, cursorColumn_)];
    const uint16_t attribute = static_cast<uint16_t>(attribute_ << 8);
    if (length <= 2) {  // the byte codes of the byte loops
      if (length > 0) cell[0] = attribute | static_cast<uint8_t>(text[0]);
      if (length > 1) cell[1] = attribute | static_cast<uint8_t>(text[1]);
    } else {
      for (char character : text) *cell++ = attribute | static_cast<uint8_t>(character);
    }
    cursorColumn_ += length;
    touched_ = true;
  }
  [[gnu::always_inline]] void WriteLine(std::string_view text) {
    WriteText(text);
    LineEnd();
  }
  void WriteNumber(int16_t value);
  // The cursor just past column 80 counts as the end of its row: one line end moves it once.
  [[gnu::always_inline]] void LineEnd() {
    cursorColumn_ = 1;
    if (cursorRow_ < kTextAreaRows) {
      ++cursorRow_;
      return;
    }
    cursorRow_ = kTextAreaRows;
    ScrollTextArea();
  }

  Cell CellAt(int row, int column) const {
    const uint16_t cell = cells_[Index(row, column)];
    return Cell{static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8)};
  }
  uint8_t CharacterAt(int row, int column) const { return CellAt(row, column).character; }
  uint8_t AttributeAt(int row, int column) const { return CellAt(row, column).attribute; }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }  // 81 just after a text ending in column 80
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  uint8_t CurrentAttribute() const { return attribute_; }
  // Grows when cells have been written since it was last read, so that a renderer can tell
  // the model has not changed. (The writes only mark the model touched: a counter that every
  // write had to update would chain the writes of a byte loop one after the other.)
  uint64_t Changes() const {
    if (touched_) {
      ++changes_;
      touched_ = false;
    }
    return changes_;
  }

  // The characters of a row as UTF-8, all 80 columns.
  std::string RowText(int row) const;
  // Rows first..last as UTF-8 lines, each with its trailing blanks removed and ending in '\n'.
  std::string TextOfRows(int firstRow, int lastRow) const;

 private:
  static int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  [[noreturn]] static void RaiseRangeFailure();
  void WriteTextAcrossRows(std::string_view text);
  void PutCharacter(uint8_t character);
  void ScrollTextArea();
  void BlankRow(int row);

  static uint16_t Packed(uint8_t character, uint8_t attribute) {
    return static_cast<uint16_t>(attribute << 8 | character);
  }

  // Character in the low byte, attribute in the high byte: stores of whole 16-bit cells let
  // the compiler keep the cursor in registers through a run of writes.
  std::array<uint16_t, kRows * kColumns> cells_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  uint8_t attribute_ = kStartAttribute;
  mutable uint64_t changes_ = 0;
  mutable bool touched_ = false;
};

// The PC cell attribute of a colour pair: (background mod 8) * 16 + (foreground mod 16), plus
// 128 (blinking) for a foreground of 16 or more.
uint8_t AttributeOf(int foreground, int background);

// A number as WriteNumber shows it, in BASIC's way: a blank or "-", the digits, a blank.
std::string NumberText(int16_t value);
