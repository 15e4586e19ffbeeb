// The libvterm wrapper behind VtermScreen. Damage is flushed after every feed so that cell
// reads always see what the terminal shows; the screen is reset once so it is usable.
// Rows and columns count from 1 here and from 0 inside libvterm.
#include "support/vterm_screen.h"

#include <vterm.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace {

std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

CellColour FromVterm(const VTermColor& colour, bool isForeground) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return CellColour::Default();
  if (VTERM_COLOR_IS_INDEXED(&colour)) return CellColour::Indexed(colour.indexed.idx);
  return CellColour::Rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

}  // namespace

struct VtermScreenHooks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }
};

bool operator==(const CellColour& a, const CellColour& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case CellColour::Kind::Default:
      return true;
    case CellColour::Kind::Indexed:
      return a.index == b.index;
    case CellColour::Kind::Rgb:
      return a.red == b.red && a.green == b.green && a.blue == b.blue;
  }
  return false;
}

std::string Describe(const CellColour& colour) {
  switch (colour.kind) {
    case CellColour::Kind::Default:
      return "default";
    case CellColour::Kind::Indexed:
      return "index " + std::to_string(colour.index);
    case CellColour::Kind::Rgb: {
      char text[16];
      std::snprintf(text, sizeof text, "rgb %02X%02X%02X", colour.red, colour.green, colour.blue);
      return text;
    }
  }
  return "?";
}

void PrintTo(const CellColour& colour, std::ostream* out) { *out << Describe(colour); }

VtermScreen::VtermScreen(int rows, int columns)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks callbacks = {
      nullptr,                         // damage
      nullptr,                         // moverect
      nullptr,                         // movecursor
      &VtermScreenHooks::SetTermProp,  // settermprop
      &VtermScreenHooks::Bell,         // bell
      nullptr,                         // resize
      nullptr,                         // sb_pushline
      nullptr,                         // sb_popline
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that has not come whole yet.
size_t IncompleteUtf8Tail(std::string_view bytes) {
  size_t continuations = 0;
  while (continuations < 3 && continuations < bytes.size() &&
         (static_cast<unsigned char>(bytes[bytes.size() - 1 - continuations]) & 0xC0) == 0x80) {
    ++continuations;
  }
  if (continuations == bytes.size()) return 0;
  auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - continuations]);
  size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  return continuations + 1 < length ? continuations + 1 : 0;
}

}  // namespace

// A terminal takes a character whose bytes came in two reads as one character; libvterm
// (0.1) decodes each write on its own and shows a character cut at a write's end as
// replacement characters, one cell more or two. A program's output read from a pty is cut
// wherever the reads fall, so an unfinished character at the end of a feed waits for the rest.
void VtermScreen::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  std::string joined;
  if (!unfinished_.empty()) {
    joined = unfinished_ + std::string(bytes);
    unfinished_.clear();
    bytes = joined;
  }
  size_t tail = IncompleteUtf8Tail(bytes);
  unfinished_.assign(bytes.substr(bytes.size() - tail));
  bytes.remove_suffix(tail);
  if (bytes.empty()) return;
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

static VTermScreenCell ReadCell(VTermScreen* screen, int rows, int columns, int row,
                                int column) {
  if (row < 1 || row > rows || column < 1 || column > columns)
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(column));
  VTermScreenCell cell{};
  VTermPos position{row - 1, column - 1};
  vterm_screen_get_cell(screen, position, &cell);
  return cell;
}

std::string VtermScreen::CellText(int row, int column) const {
  VTermScreenCell cell = ReadCell(screen_, rows_, columns_, row, column);
  if (cell.chars[0] == 0) return " ";
  std::string text;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    text += Utf8(cell.chars[i]);
  return text;
}

CellColour VtermScreen::Foreground(int row, int column) const {
  return FromVterm(ReadCell(screen_, rows_, columns_, row, column).fg, true);
}

CellColour VtermScreen::Background(int row, int column) const {
  return FromVterm(ReadCell(screen_, rows_, columns_, row, column).bg, false);
}

CellPosition VtermScreen::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row + 1, position.col + 1};
}

std::string VtermScreen::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) text += CellText(row, c);
  return text;
}

std::string VtermScreen::RowText(int row) const {
  std::string text = Text(row, 1, columns_);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string VtermScreen::Dump() const {
  std::string dump;
  for (int row = 1; row <= rows_; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    dump += label + RowText(row) + "\n";
  }
  return dump;
}

int VtermScreen::FindRow(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row)
    if (RowText(row).find(text) != std::string::npos) return row;
  return 0;
}

bool VtermScreen::Contains(std::string_view text) const { return FindRow(text) != 0; }
