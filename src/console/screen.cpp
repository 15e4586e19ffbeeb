// The screen model's rules. A write that does not fit on the row starts on the next one; a
// character that would land in column 81 first makes a line end; a line end on row 24 or 25
// scrolls rows 1-24 and leaves row 25 alone.
#include "console/screen.h"

#include <algorithm>

#include "console/cp437.h"
#include "base/failure.h"

uint8_t AttributeOf(int foreground, int background) {
  int attribute = (background % 8) * 16 + (foreground % 16);
  if (foreground >= 16) attribute += 128;
  return static_cast<uint8_t>(attribute);
}

Screen::Screen() { cells_.fill(Packed(' ', kStartAttribute)); }

void Screen::Clear() {
  for (int row = 1; row <= kTextAreaRows; ++row) BlankRow(row);
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Screen::SetColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    RaiseFailure(DosError::InvalidFunction, "SetColour");
  }
  foreground_ = foreground;
  background_ = background;
  attribute_ = AttributeOf(foreground, background);
}

void Screen::RaiseRangeFailure() { RaiseFailure(DosError::InvalidFunction, "MoveCursor"); }

// A text longer than what is left of the row starts on the next row, unless the cursor is at
// column 1 already; a character that would go to column 81 makes a line end first.
void Screen::WriteTextAcrossRows(std::string_view text) {
  if (cursorColumn_ != 1) LineEnd();
  for (char character : text) PutCharacter(static_cast<uint8_t>(character));
}

std::string NumberText(int16_t value) {
  const int number = value;
  std::string text = number < 0 ? "-" : " ";
  text += std::to_string(number < 0 ? -number : number);
  text += ' ';
  return text;
}

void Screen::WriteNumber(int16_t value) { WriteText(NumberText(value)); }

void Screen::PutCharacter(uint8_t character) {
  if (cursorColumn_ > kColumns) LineEnd();
  cells_[Index(cursorRow_, cursorColumn_)] = Packed(character, attribute_);
  ++cursorColumn_;
  touched_ = true;
}

void Screen::ScrollTextArea() {
  std::copy(cells_.begin() + kColumns, cells_.begin() + kTextAreaRows * kColumns, cells_.begin());
  BlankRow(kTextAreaRows);
}

void Screen::BlankRow(int row) {
  auto first = cells_.begin() + Index(row, 1);
  std::fill(first, first + kColumns, Packed(' ', attribute_));
  touched_ = true;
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
