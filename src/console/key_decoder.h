// Turns the bytes a terminal sends for key presses into PC key texts: one character, or
// "\0" + scan code for cursor and function keys and Alt chords (Escape and another character
// at once). Fed by chunks as they are read, so a sequence split across reads decodes the same.
// A lone Escape can only be told from the start of a sequence by time: the caller waits
// briefly while AwaitingRest() and then calls EndOfWait(). Bytes that come from no terminal
// (a pipe, a file) hold no key sequences: there every Escape byte is the Escape key at once.
// The queue of decoded keys holds at most kTypeAheadKeys, as a PC's type-ahead buffer does: the
// caller feeds no more bytes than RoomForBytes() says, and leaves the rest unread until then.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// Keys a PC's BIOS keeps between reads of the keyboard.
inline constexpr size_t kTypeAheadKeys = 15;

class KeyDecoder {
 public:
  KeyDecoder() = default;
  explicit KeyDecoder(bool fromTerminal) : fromTerminal_(fromTerminal) {}

  void Feed(std::string_view bytes);
  // An Escape has come whose sequence may still be on its way.
  bool AwaitingRest() const { return !sequence_.empty(); }
  // No more bytes came in time: a waiting Escape is the Escape key.
  void EndOfWait();
  bool HasKey() const { return !keys_.empty(); }
  std::string TakeKey();  // the oldest decoded key, or "" when there is none
  // Bytes that may be fed now without the queue growing beyond kTypeAheadKeys: a byte
  // completes at most one key, and a waiting Escape may still become one.
  size_t RoomForBytes() const;

 private:
  void FeedByte(uint8_t byte);
  void FeedSequenceByte(uint8_t byte);
  void FeedUtf8Byte(uint8_t byte);
  void FinishSequence(uint8_t finalByte);
  void PushCharacter(char character);
  void PushScanCode(int scanCode);

  bool fromTerminal_ = true;
  bool alt_ = false;  // the next character came with Escape: an Alt chord
  std::string sequence_;  // ESC and what has come of its sequence so far
  std::string utf8_;      // the first bytes of a UTF-8 character
  std::deque<std::string> keys_;
};
