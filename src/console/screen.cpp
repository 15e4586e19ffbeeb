// The screen model's rules. A write that does not fit on the row starts on the next one; a
// character that would land in column 81 first makes a line end; a line end on row 24 or 25
// scrolls rows 1-24 and leaves row 25 alone.
#include "console/screen.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/failure.h"

uint8_t AttributeOf(int foreground, int background) {
  int attribute = (background % 8) * 16 + (foreground % 16);
  if (foreground >= 16) attribute += 128;
  return static_cast<uint8_t>(attribute);
}

Screen::Screen() { cells_.fill(Cell{' ', kStartAttribute}); }

void Screen::Clear() {
  for (int row = 1; row <= kTextAreaRows; ++row) BlankRow(row);
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Screen::SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    RaiseFailure(5, "SetColour");
  }
  foreground_ = foreground;
  background_ = background;
  attribute_ = AttributeOf(foreground, background);
}

void Screen::MoveCursor(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) RaiseFailure(5, "MoveCursor");
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Screen::WriteText(std::string_view text) {
  int columnsLeft = kColumns - cursorColumn_ + 1;
  if (static_cast<int>(text.size()) > columnsLeft && cursorColumn_ != 1) LineEnd();
  for (char character : text) PutCharacter(static_cast<uint8_t>(character));
}

void Screen::WriteLine(std::string_view text) {
  WriteText(text);
  LineEnd();
}

void Screen::WriteNumber(int16_t value) {
  int number = value;
  std::string text = number < 0 ? "-" : " ";
  text += std::to_string(number < 0 ? -number : number);
  text += ' ';
  WriteText(text);
}

// The cursor just past column 80 counts as the end of its row: one line end moves it once.
void Screen::LineEnd() {
  cursorColumn_ = 1;
  if (cursorRow_ >= kTextAreaRows) {
    cursorRow_ = kTextAreaRows;
    ScrollTextArea();
    return;
  }
  ++cursorRow_;
}

void Screen::PutCharacter(uint8_t character) {
  if (cursorColumn_ > kColumns) LineEnd();
  cells_[Index(cursorRow_, cursorColumn_)] = Cell{character, attribute_};
  ++cursorColumn_;
  ++changes_;
}

void Screen::ScrollTextArea() {
  std::copy(cells_.begin() + kColumns, cells_.begin() + kTextAreaRows * kColumns, cells_.begin());
  BlankRow(kTextAreaRows);
}

void Screen::BlankRow(int row) {
  auto first = cells_.begin() + Index(row, 1);
  std::fill(first, first + kColumns, Cell{' ', attribute_});
  ++changes_;
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) text += Cp437ToUtf8(CharacterAt(row, column));
  return text;
}

std::string Screen::TextOfRows(int firstRow, int lastRow) const {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    std::string line = RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}
