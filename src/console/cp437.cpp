// The code page 437 table (the Unicode consortium's mapping, with the PC's glyphs for the
// control codes 01-1F and 7F) and the way back from UTF-8.
#include "console/cp437.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",  // 00
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 08
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",  // 10
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 18
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70
    "x", "y", "z", "{", "|", "}", "~", "⌂",  // 78
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",  // 80
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 88
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",  // 90
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 98
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  // A0
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A8
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",  // B0
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B8
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",  // C0
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C8
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",  // D0
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D8
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",  // E0
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E8
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",  // F0
    "°", "∙", "·", "√", "ⁿ", "²", "■", " ",  // F8
};

// Decodes one UTF-8 character at text[at]; advances at. Returns -1 for a broken sequence.
long DecodeUtf8(std::string_view text, size_t& at) {
  auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return -1;
  long codePoint = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size()) return -1;
    auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return -1;
    codePoint = (codePoint << 6) | (next & 0x3F);
    ++at;
  }
  return codePoint;
}

}  // namespace

std::string_view Cp437ToUtf8(uint8_t code) { return kGlyphs[code]; }

int Cp437FromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int code = 1; code < 256; ++code) {  // 00h is shown as a blank, but the blank is 20h
    if (code >= 0x20 && code < 0x7F) continue;
    size_t at = 0;
    if (DecodeUtf8(kGlyphs[code], at) == static_cast<long>(codePoint)) return code;
  }
  return -1;
}

std::string Cp437FromUtf8(std::string_view text) {
  std::string bytes;
  size_t at = 0;
  while (at < text.size()) {
    long codePoint = DecodeUtf8(text, at);
    int code = codePoint < 0 ? -1 : Cp437FromCodePoint(static_cast<char32_t>(codePoint));
    bytes += code < 0 ? '?' : static_cast<char>(code);
  }
  return bytes;
}
