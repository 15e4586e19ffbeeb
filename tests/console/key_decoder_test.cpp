// Terminal bytes to PC key texts: every cursor and function key in both of xterm's forms,
// Escape alone and before other bytes, Alt chords, sequences split across reads, unknown
// sequences; and bytes from no terminal, where Escape is always the Escape key.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The zero byte is built by count, because a literal "\0" taken as a C string would be empty.
// Codes above 127, such as 133 for F11, keep their byte value through the cast.
std::string Scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// Feeds the chunks one after another (a timed-out wait after a chunk marked by "~wait"),
// then ends the wait, and returns every key.
std::vector<std::string> Decode(const std::vector<std::string>& chunks) {
  // Built without an argument, the decoder treats its bytes as coming from a terminal, so an
  // Escape may begin a sequence or an Alt chord.
  KeyDecoder decoder;
  for (const std::string& chunk : chunks) {
    // The marker is a chunk of its own and is never fed. Chunks without it between them count as
    // reads that follow at once, which is how {"\x1b", "x"} becomes an Alt chord and {"\x1b",
    // "~wait", "x"} two keys.
    if (chunk == "~wait") {
      decoder.EndOfWait();
      continue;
    }
    decoder.Feed(chunk);
  }
  // Releases an Escape still held back at the end of the input; without it the lone Escape would
  // never come out as a key.
  decoder.EndOfWait();
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

struct KeyCase {
  const char* name;
  // Ends at its first zero byte, so a case cannot contain one.
  const char* bytes;
  int scanCode;
};
// GoogleTest prints a parameter through this function, so a failing case shows its name and not
// raw escape bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class XtermKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(XtermKeys, BecomeZeroAndScanCode) {
  EXPECT_EQ(Decode({GetParam().bytes}), std::vector<std::string>{Scan(GetParam().scanCode)});
}

// Split after every byte: the sequence still decodes as one key.
TEST_P(XtermKeys, SplitIntoSingleBytes) {
  std::vector<std::string> chunks;
  // Each chunk is a string of one character. No wait is ended between them, so the leading Escape
  // must stay pending until the last byte completes the sequence.
  for (const char* p = GetParam().bytes; *p != '\0'; ++p) chunks.emplace_back(1, *p);
  EXPECT_EQ(Decode(chunks), std::vector<std::string>{Scan(GetParam().scanCode)});
}

// The same key arrives in several forms, Home for instance as ESC [ H, ESC O H and ESC [ 1 ~, and
// all must give one scan code. A modifier after the semicolon is ignored: ESC [ 1 ; 5 A is still
// 72, plain Up.
INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, XtermKeys,
    testing::Values(
        KeyCase{"Up", "\x1b[A", 72}, KeyCase{"Down", "\x1b[B", 80}, KeyCase{"Left", "\x1b[D", 75},
        KeyCase{"Right", "\x1b[C", 77}, KeyCase{"UpSs3", "\x1bOA", 72},
        KeyCase{"DownSs3", "\x1bOB", 80}, KeyCase{"LeftSs3", "\x1bOD", 75},
        KeyCase{"RightSs3", "\x1bOC", 77}, KeyCase{"Home", "\x1b[H", 71},
        KeyCase{"End", "\x1b[F", 79}, KeyCase{"HomeSs3", "\x1bOH", 71},
        KeyCase{"EndSs3", "\x1bOF", 79}, KeyCase{"HomeTilde", "\x1b[1~", 71},
        KeyCase{"EndTilde", "\x1b[4~", 79}, KeyCase{"PageUp", "\x1b[5~", 73},
        KeyCase{"PageDown", "\x1b[6~", 81}, KeyCase{"Insert", "\x1b[2~", 82},
        KeyCase{"Delete", "\x1b[3~", 83}, KeyCase{"F1", "\x1bOP", 59}, KeyCase{"F2", "\x1bOQ", 60},
        KeyCase{"F3", "\x1bOR", 61}, KeyCase{"F4", "\x1bOS", 62}, KeyCase{"F5", "\x1b[15~", 63},
        KeyCase{"F6", "\x1b[17~", 64}, KeyCase{"F7", "\x1b[18~", 65},
        KeyCase{"F8", "\x1b[19~", 66}, KeyCase{"F9", "\x1b[20~", 67},
        KeyCase{"F10", "\x1b[21~", 68}, KeyCase{"F11", "\x1b[23~", 133},
        KeyCase{"F12", "\x1b[24~", 134}, KeyCase{"CtrlUpModifierDropped", "\x1b[1;5A", 72},
        KeyCase{"ShiftF5ModifierDropped", "\x1b[15;2~", 63}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct SequenceCase {
  const char* name;
  // Reads in the order they arrive, with "~wait" standing for a wait that timed out.
  std::vector<std::string> chunks;
  std::vector<std::string> keys;
};
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class KeySequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequences, Decode) { EXPECT_EQ(Decode(GetParam().chunks), GetParam().keys); }

// Some literals are cut after an escape, since \x takes in every hex digit that follows: "\x1b"
// "a" written as one would be a single escape. An Alt chord with no scan code of its own gives
// Scan(0), two zero bytes, so the character itself does not slip through. Ignored sequences are
// followed by an ordinary character to show that decoding resumes right after them. A control byte
// inside a sequence drops the sequence but is itself delivered as a key.
INSTANTIATE_TEST_SUITE_P(
    KeyDecoder, KeySequences,
    testing::Values(
        SequenceCase{"PlainCharacters", {" aZ9"}, {" ", "a", "Z", "9"}},
        SequenceCase{"LoneEscapeAfterTheWait", {"\x1b"}, {"\x1b"}},
        SequenceCase{"EscapeThenASequence", {"\x1b", "~wait", "\x1b[A"}, {"\x1b", Scan(72)}},
        SequenceCase{"EscapeBeforeASequenceInOneRead", {"\x1b\x1b[B"}, {"\x1b", Scan(80)}},
        SequenceCase{"TwoEscapes", {"\x1b\x1b"}, {"\x1b", "\x1b"}},
        SequenceCase{"AltLetterIsOneKey", {"\x1bx"}, {Scan(45)}},
        SequenceCase{"AltShiftLetterIsTheSameKey", {"\x1bX"}, {Scan(45)}},
        SequenceCase{"AltLettersOfEachRow", {"\x1b" "q\x1b" "p\x1b" "a\x1b" "l\x1b" "z\x1b" "m"},
                     {Scan(16), Scan(25), Scan(30), Scan(38), Scan(44), Scan(50)}},
        SequenceCase{"AltDigits", {"\x1b" "1\x1b" "9\x1b" "0"}, {Scan(120), Scan(128), Scan(129)}},
        SequenceCase{"AltSpaceIsNoSpace", {"\x1b "}, {Scan(0)}},
        SequenceCase{"AltChordSplitAcrossReads", {"\x1b", "x"}, {Scan(45)}},
        SequenceCase{"EscapeAfterTheWaitThenALetter", {"\x1b", "~wait", "x"}, {"\x1b", "x"}},
        SequenceCase{"AltWithACodePage437Character", {"\x1b\xC3\xA9", "e"}, {Scan(0), "e"}},
        SequenceCase{"EscapeThenAltLetter", {"\x1b\x1bx"}, {"\x1b", Scan(45)}},
        SequenceCase{"SplitAcrossReads", {"a\x1b[", "2", "4~b"}, {"a", Scan(134), "b"}},
        SequenceCase{"UnknownCsiIgnored", {"\x1b[99~x\x1b[Zy"}, {"x", "y"}},
        SequenceCase{"UnknownSs3Ignored", {"\x1bOzq"}, {"q"}},
        SequenceCase{"MouseReportIgnored", {"\x1b[<0;12;5M."}, {"."}},
        SequenceCase{"BrokenOffSequenceDropped", {"\x1b[1", "~wait", "k"}, {"k"}},
        SequenceCase{"ControlByteEndsASequence", {"\x1b[\r"}, {"\r"}},
        SequenceCase{"TerminalBackspaceIsPcBackspace", {"\x7f"}, {"\b"}},
        SequenceCase{"EnterIsCarriageReturn", {"\r"}, {"\r"}},
        SequenceCase{"Utf8CharacterBecomesCodePage437", {"\xC3\xA9"}, {"\x82"}},
        SequenceCase{"Utf8SplitAcrossReads", {"\xC3", "\xA9"}, {"\x82"}},
        SequenceCase{"Utf8WithoutCodePage437CharacterIgnored", {"\xE2\x82\xAC!"}, {"!"}},
        SequenceCase{"MalformedUtf8LeadByteGivesNoKey", {"\xF8\x80\x80\x80z"}, {"z"}},
        SequenceCase{"Utf8BeyondUnicodeGivesNoKey", {"\xF5\x80\x80\x80z"}, {"z"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(KeyDecoder, EscapeWaitsForTheRestOfItsSequence) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.AwaitingRest());
  EXPECT_FALSE(decoder.HasKey()) << "Escape must not be delivered before the wait is over";
  decoder.Feed("[");
  // The bracket settles that this is a sequence and not an Alt chord, but its final letter is
  // still to come.
  EXPECT_TRUE(decoder.AwaitingRest());
  decoder.Feed("C");
  EXPECT_FALSE(decoder.AwaitingRest());
  EXPECT_EQ(decoder.TakeKey(), Scan(77));
  // Taking a key when none is left gives the empty text.
  EXPECT_EQ(decoder.TakeKey(), "");
}

// Bytes from a pipe or a file: no terminal sends them, so Escape is never the start of a
// sequence or of an Alt chord.
TEST(KeyDecoder, FromNoTerminalEveryEscapeIsEscapeAtOnce) {
  KeyDecoder decoder(false);
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.AwaitingRest());
  EXPECT_EQ(decoder.TakeKey(), "\x1b");
  // Seven bytes give seven keys: neither the Alt chord nor the cursor sequence is put together
  // here.
  decoder.Feed("\x1bx\x1b[A\x1b\x1b");
  EXPECT_FALSE(decoder.AwaitingRest());
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  EXPECT_EQ(keys, (std::vector<std::string>{"\x1b", "x", "\x1b", "[", "A", "\x1b", "\x1b"}));
}

TEST(KeyDecoder, OverlongSequenceDoesNotGrowWithoutBound) {
  KeyDecoder decoder;
  // A thousand parameter digits and no final byte: the decoder must give the sequence up by
  // itself, or it would go on waiting and storing for ever.
  decoder.Feed("\x1b[" + std::string(1000, '1'));
  EXPECT_FALSE(decoder.AwaitingRest());
}

}  // namespace

// A reader that feeds no more bytes than the room the queue has, and takes a key only now
// and then: the queue never holds more than a PC's type-ahead buffer, and every key comes
// out, in order, as from a reader with room for all of them.
struct TypeAheadCase {
  const char* name;
  std::string bytes;
  bool fromTerminal;
};
void PrintTo(const TypeAheadCase& c, std::ostream* out) { *out << c.name; }

class TypeAhead : public testing::TestWithParam<TypeAheadCase> {};

std::vector<std::string> KeysOfAll(const TypeAheadCase& c) {
  KeyDecoder decoder(c.fromTerminal);
  decoder.Feed(c.bytes);
  decoder.EndOfWait();
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

TEST_P(TypeAhead, HoldsAtMostFifteenKeysAndLosesNone) {
  const TypeAheadCase& c = GetParam();
  KeyDecoder decoder(c.fromTerminal);
  std::vector<std::string> keys;
  size_t fed = 0;
  for (int round = 0; fed < c.bytes.size() || decoder.HasKey() || decoder.AwaitingRest();
       ++round) {
    ASSERT_LT(round, 100000) << "the reader stopped making progress";
    const size_t room = decoder.RoomForBytes();
    const size_t count = std::min(room, c.bytes.size() - fed);
    decoder.Feed(std::string_view(c.bytes).substr(fed, count));
    fed += count;
    if (fed == c.bytes.size()) decoder.EndOfWait();
    ASSERT_LE(decoder.RoomForBytes(), kTypeAheadKeys);
    int held = 0;
    KeyDecoder copy = decoder;
    while (copy.HasKey()) {
      copy.TakeKey();
      ++held;
    }
    ASSERT_LE(held, static_cast<int>(kTypeAheadKeys));
    if (round % 4 == 0 && decoder.HasKey()) keys.push_back(decoder.TakeKey());
    if (fed == c.bytes.size()) {
      while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
    }
  }
  EXPECT_EQ(keys, KeysOfAll(c));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TypeAhead,
    testing::Values(
        TypeAheadCase{"PlainCharacters", std::string(500, 'x'), true},
        TypeAheadCase{"Spaces", std::string(500, ' '), false},
        TypeAheadCase{"CursorKeys", [] {
                        std::string keys;
                        for (int i = 0; i < 60; ++i) keys += "\x1b[A\x1b[15~";
                        return keys;
                      }(), true},
        TypeAheadCase{"EscapesFromAPipe", std::string(100, '\x1b'), false},
        TypeAheadCase{"EscapesFromATerminal", std::string(100, '\x1b'), true},
        TypeAheadCase{"AltChords", [] {
                        std::string keys;
                        for (int i = 0; i < 60; ++i) keys += "\x1bx";
                        return keys;
                      }(), true},
        TypeAheadCase{"CodePageCharacters", [] {
                        std::string keys;
                        for (int i = 0; i < 60; ++i) keys += "\xc3\xa9";  // e acute
                        return keys;
                      }(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, AFullQueueHasNoRoomUntilAKeyIsTaken) {
  KeyDecoder decoder(false);
  decoder.Feed(std::string(kTypeAheadKeys, 'x'));
  EXPECT_EQ(decoder.RoomForBytes(), 0u);
  decoder.TakeKey();
  EXPECT_EQ(decoder.RoomForBytes(), 1u);
}
