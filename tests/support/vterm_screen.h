// A terminal emulator for tests: bytes a program writes go in, the screen it shows comes out.
// Wraps libvterm with UTF-8 on. Rows and columns count from 1; a cell's colour tells an
// indexed colour (compared by index: libvterm's palette is not VGA's) from a 24-bit one.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

struct CellColour {
  enum class Kind { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  int index = 0;                      // Indexed: 0-255 (SGR 30-37 are 0-7, 90-97 are 8-15)
  uint8_t red = 0, green = 0, blue = 0;  // Rgb

  static CellColour Default() { return {}; }
  static CellColour Indexed(int index) { return {Kind::Indexed, index, 0, 0, 0}; }
  static CellColour Rgb(uint8_t r, uint8_t g, uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }

  friend bool operator==(const CellColour& a, const CellColour& b);
};

std::string Describe(const CellColour& colour);  // "default", "index 12", "rgb FF5555"
void PrintTo(const CellColour& colour, std::ostream* out);  // readable gtest messages

struct CellPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

class VtermScreen {
 public:
  explicit VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Bytes as the program wrote them, in any pieces: a character cut between two feeds is
  // shown once its last byte has come, as a terminal does.
  void Feed(std::string_view bytes);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  std::string CellText(int row, int column) const;  // UTF-8; " " for an empty cell
  CellColour Foreground(int row, int column) const;
  CellColour Background(int row, int column) const;
  CellPosition Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }

  std::string RowText(int row) const;         // all columns, trailing blanks removed
  std::string Text(int row, int column, int length) const;  // exactly `length` cells
  std::string Dump() const;                   // every row, for failure messages
  bool Contains(std::string_view text) const;  // in any one row
  int FindRow(std::string_view text) const;    // first row holding text, or 0
  int BellCount() const { return bells_; }

 private:
  friend struct VtermScreenHooks;

  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  int bells_ = 0;
  std::string unfinished_;  // the start of a UTF-8 sequence whose rest has not come yet
};
