// xterm key sequences: CSI (ESC [ parameters final) and SS3 (ESC O final). Modifier parameters
// such as ESC [ 1 ; 5 A are accepted and dropped: the PC key text has no room for them.
// Sequences that name no PC key are consumed and ignored. Escape and a character at once is
// the Alt chord of that character, given the PC's Alt key text. UTF-8 characters that code
// page 437 has become its byte.
#include "console/key_decoder.h"

#include <string>
#include <string_view>

#include "console/cp437.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr size_t kLongestSequence = 16;

bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterByte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// The scan code of a letter-final key (ESC [ A, ESC O P ...), or 0.
int LetterKey(uint8_t finalByte) {
  switch (finalByte) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    default: return 0;
  }
}

// The scan code of ESC [ n ~, or 0.
int TildeKey(int number) {
  switch (number) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Insert
    case 3: return 83;          // Delete
    case 4: case 8: return 79;  // End
    case 5: return 73;          // Page Up
    case 6: return 81;          // Page Down
    case 11: return 59;         // F1-F4 of older xterms
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;         // F5
    case 17: return 64;
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;         // F10
    case 23: return 133;        // F11
    case 24: return 134;        // F12
    default: return 0;
  }
}

// The PC scan code of Alt and a character of the US layout, or 0 for one the PC has none for.
// The letter keys by row: Q to P are 16 to 25, A to L 30 to 38, Z to M 44 to 50.
int AltKey(uint8_t character) {
  static constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirstScanCode[] = {16, 30, 44};
  if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character - 'A' + 'a');
  for (int row = 0; row < 3; ++row) {
    size_t at = kLetterRows[row].find(static_cast<char>(character));
    if (at != std::string_view::npos) return kFirstScanCode[row] + static_cast<int>(at);
  }
  if (character >= '1' && character <= '9') return 120 + (character - '1');
  switch (character) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '\b': return 14;  // Backspace
    case '\t': return 165;
    case '\r': return 28;  // Enter
    default: return 0;
  }
}

// The first number of a parameter text such as "15" or "1;5"; -1 when there is none.
int FirstNumber(std::string_view parameters) {
  int number = -1;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    number = (number < 0 ? 0 : number * 10) + (c - '0');
    if (number > 9999) return -1;
  }
  return number;
}

// Only no parameters, or "1" with modifiers, go with a letter final.
bool PlainOrModified(std::string_view parameters) {
  return parameters.empty() || parameters.starts_with("1;");
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (char byte : bytes) FeedByte(static_cast<uint8_t>(byte));
}

void KeyDecoder::EndOfWait() {
  if (sequence_ == "\x1b") keys_.emplace_back("\x1b");
  sequence_.clear();  // the rest of a broken-off sequence is dropped
}

size_t KeyDecoder::RoomForBytes() const {
  const size_t held = keys_.size() + (AwaitingRest() ? 1 : 0);
  return held >= kTypeAheadKeys ? 0 : kTypeAheadKeys - held;
}

std::string KeyDecoder::TakeKey() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::FeedByte(uint8_t byte) {
  if (!sequence_.empty()) {
    FeedSequenceByte(byte);
    return;
  }
  if (byte == kEscape) {
    utf8_.clear();
    alt_ = false;
    if (fromTerminal_) {
      sequence_.assign(1, static_cast<char>(kEscape));
    } else {
      keys_.emplace_back("\x1b");
    }
    return;
  }
  if (byte >= 0x80 || !utf8_.empty()) {
    FeedUtf8Byte(byte);
    return;
  }
  // The terminal's Backspace sends DEL; the PC's Backspace key gives 8.
  PushCharacter(byte == 0x7F ? '\b' : static_cast<char>(byte));
}

void KeyDecoder::FeedSequenceByte(uint8_t byte) {
  if (sequence_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_ += static_cast<char>(byte);
      return;
    }
    sequence_.clear();
    if (byte == kEscape) {  // Escape, and a new Escape whose sequence may follow
      keys_.emplace_back("\x1b");
      FeedByte(byte);
      return;
    }
    // Escape and another character at once: the terminal's form of an Alt chord.
    alt_ = true;
    FeedByte(byte);
    return;
  }
  if (IsFinalByte(byte)) {
    FinishSequence(byte);
    return;
  }
  if (IsParameterByte(byte) && sequence_.size() < kLongestSequence) {
    sequence_ += static_cast<char>(byte);
    return;
  }
  // A control byte inside a sequence, or a sequence too long to be a key: drop it.
  sequence_.clear();
  if (!IsParameterByte(byte)) FeedByte(byte);
}

void KeyDecoder::FinishSequence(uint8_t finalByte) {
  std::string_view parameters = std::string_view(sequence_).substr(2);
  int scanCode = 0;
  if (finalByte == '~') {
    scanCode = TildeKey(FirstNumber(parameters));
  } else if (sequence_[1] == 'O' || PlainOrModified(parameters)) {
    scanCode = LetterKey(finalByte);
  }
  sequence_.clear();
  if (scanCode != 0) PushScanCode(scanCode);
}

void KeyDecoder::PushCharacter(char character) {
  if (!alt_) {
    keys_.emplace_back(1, character);
    return;
  }
  alt_ = false;
  PushScanCode(AltKey(static_cast<uint8_t>(character)));
}

void KeyDecoder::PushScanCode(int scanCode) {
  std::string key(1, '\0');
  key += static_cast<char>(scanCode);
  keys_.push_back(std::move(key));
}

void KeyDecoder::FeedUtf8Byte(uint8_t byte) {
  if ((byte & 0xC0) == 0x80 && utf8_.empty()) {  // a stray continuation byte
    alt_ = false;
    return;
  }
  if ((byte & 0xC0) != 0x80 && !utf8_.empty()) {
    utf8_.clear();  // the character broke off; start again with this byte
    alt_ = false;
    FeedByte(byte);
    return;
  }
  utf8_ += static_cast<char>(byte);
  auto lead = static_cast<uint8_t>(utf8_[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (utf8_.size() < length) return;
  std::string bytes = Cp437FromUtf8(utf8_);
  utf8_.clear();
  // A key gives one character: a malformed sequence (such as a lead byte F8h-FFh) or a
  // character code page 437 lacks gives none.
  if (bytes.size() == 1 && bytes != "?") {
    PushCharacter(bytes[0]);
    return;
  }
  alt_ = false;
}
