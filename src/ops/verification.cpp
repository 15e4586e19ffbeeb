// The verification pass: each object, from the start stage on, is read and every byte's
// ByteCode compared with as many characters of the data file as that code has, as if byte by
// byte: runs of matching bytes are compared in one piece and take their polls in one step.
// The data file stays open for the whole pass; at the start of an object it stands at the
// first character of that object's record.
#include "ops/verification.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/console.h"
#include "base/failure.h"
#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/notice.h"
#include "data/object_digest.h"
#include "data/objects.h"
#include "data/state.h"
#include "data/screen_texts.h"
#include "ops/alarm.h"
#include "ops/object_outcomes.h"
#include "ops/status_screen.h"
#include "dos/channels.h"

namespace {

enum class Outcome { Verified, Differs, SeparatorMet, Escaped };

// Where a comparison stopped: its outcome and the offset of the byte that decided it (the
// count of bytes compared when all were verified).
struct Stop {
  Outcome outcome;
  size_t at;
};

void WriteVerifyRow(Stage stage) {
  const int row = StatusRowOf(stage);
  WriteOperationField(stage, "Read & verify");
  MoveCursor(row, kVerifyArrowColumn);
  WriteLine("<\xC4\xC4>");
  MoveCursor(row, kStatusColumn);
  WriteStatusText(StatusText::Verifying);
}

// The recorded characters for a run of object bytes in one read, when the data file holds
// them all: a view into the file layer's buffer, valid until the next read of the data file.
// When it ends (or a Ctrl-Z comes) within them, the read fails and takes nothing, and the
// caller goes code by code, so that the failure comes at the very byte whose code is missing.
// Reading ahead into the next record does no harm: the pass only goes on behind a run whose
// every byte matched, and a difference or Escape never reads on.
bool TakeRecordedCodes(int count, std::string_view& recorded) {
  try {
    recorded = ReadCharsInPlace(kDataFileChannel, count);
    return true;
  } catch (const Failure& failure) {
    if (!failure.Is(DosError::ReadPastEnd)) throw;
    return false;
  }
}

bool HoldsSeparator(std::string_view code) {
  return code[0] == 'Z' || (code.size() > 1 && code[1] == 'Z');
}

// Both codes have the same length: as many characters are read as the object's code has.
bool SameCode(std::string_view objectCode, std::string_view recordedCode) {
  return objectCode[0] == recordedCode[0] &&
         (objectCode.size() == 1 || objectCode[1] == recordedCode[1]);
}

void ShowCodes(int row, std::string_view objectCode, std::string_view recordedCode) {
  MoveCursor(row, kDataColumn);
  WriteLine(objectCode);
  MoveCursor(row, kRecordedCodeColumn);
  WriteLine(recordedCode);
}

// One byte as the pass takes it: the "Z" check, both codes shown, the comparison, a key.
Outcome CompareByte(int row, std::string_view objectCode, std::string_view recordedCode) {
  // An object's code never holds "Z": only a differing recorded code can.
  const bool same = SameCode(objectCode, recordedCode);
  if (!same && HoldsSeparator(recordedCode)) return Outcome::SeparatorMet;
  ShowCodes(row, objectCode, recordedCode);
  if (!same) return Outcome::Differs;
  if (IsEscape(PollKey())) return Outcome::Escaped;
  return Outcome::Verified;
}

// One byte with its own read of its recorded code: a data file that ends within it fails at
// this very byte.
Outcome CompareAlone(int row, unsigned char byte) {
  const std::string_view objectCode = ByteCode(byte);
  const std::string_view recordedCode =
      ReadCharsInPlace(kDataFileChannel, static_cast<int>(objectCode.size()));
  return CompareByte(row, objectCode, recordedCode);
}

// How far the bytes of a run match their recorded codes: the first byte that does not (or the
// run's end), with at moved to its code.
struct MatchingRun {
  size_t end;
  size_t lastTwoCharacterCode;  // index of the run's last byte with a two-character code, or end
};

// Object bytes whose codes are compared in one piece: at most two characters each, so that the
// codes stay within one view of the data file's buffer.
constexpr size_t kRunPiece = 16 * 1024;

// A run whose codes do not all match is gone through code by code to find where it ends.
MatchingRun FindMatchingRun(std::string_view run, std::string_view recorded, size_t& at) {
  size_t end = 0;
  for (; end < run.size(); ++end) {
    const std::string_view code = ByteCode(static_cast<unsigned char>(run[end]));
    // The recorded characters are exactly as many as the run's codes have.
    if (!SameCode(code, recorded.substr(at, code.size()))) break;
    at += code.size();
  }
  return MatchingRun{end, LastTwoCharacterCode(run, end)};
}

// The screen that a run of matching bytes leaves: each byte writes both its codes at the same
// two places, so what stays is the last byte's codes over the second character of the run's
// last two-character code. Only those writes are made; the run's polls were taken in one step.
void ShowMatchingRun(int row, std::string_view run, const MatchingRun& match) {
  const size_t last = match.end - 1;
  if (match.lastTwoCharacterCode < last) {
    const auto byte = static_cast<unsigned char>(run[match.lastTwoCharacterCode]);
    ShowCodes(row, ByteCode(byte), ByteCode(byte));
  }
  const std::string_view code = ByteCode(static_cast<unsigned char>(run[last]));
  ShowCodes(row, code, code);
}

// The bytes of one step of polls, whose codes are compared a piece at a time. In the common
// case a piece's codes match the recorded characters where the data file's buffer holds them,
// and only then are those read: characters equal to codes hold no Ctrl-Z. A piece that does
// not match is gone through code by code to find its first difference, or byte by byte where
// the data file does not hold as many characters.
Stop CompareStep(int row, std::string_view bytes) {
  for (size_t first = 0; first < bytes.size(); first += kRunPiece) {
    const std::string_view run = bytes.substr(first, kRunPiece);
    const CodesMatched matched = MatchByteCodes(run, PeekChars(kDataFileChannel, 2 * run.size()));
    if (matched.bytes == run.size()) {
      ReadPeekedChars(kDataFileChannel, matched.characters);
      ShowMatchingRun(row, run, MatchingRun{run.size(), LastTwoCharacterCode(run, run.size())});
      continue;
    }
    std::string_view recorded;
    if (!TakeRecordedCodes(static_cast<int>(CodeCharacters(run)), recorded)) {
      for (size_t i = 0; i < run.size(); ++i) {
        const Outcome outcome = CompareAlone(row, static_cast<unsigned char>(run[i]));
        if (outcome != Outcome::Verified) return Stop{outcome, first + i};
      }
      continue;
    }
    size_t at = 0;
    const MatchingRun match = FindMatchingRun(run, recorded, at);
    if (match.end > 0) ShowMatchingRun(row, run, match);
    if (match.end < run.size()) {
      // The code of this byte does not match: it ends the object's comparison.
      const std::string_view objectCode = ByteCode(static_cast<unsigned char>(run[match.end]));
      return Stop{CompareByte(row, objectCode, recorded.substr(at, objectCode.size())),
                  first + match.end};
    }
  }
  return Stop{Outcome::Verified, bytes.size()};
}

// The record is a stream of characters whose division into codes comes from the object's own
// bytes; a "Z" among them means the record ended while the object still had bytes. The bytes
// go in steps of polls as long as the console lets them; while a key waits, byte by byte.
Stop CompareBytes(int row, std::string_view bytes) {
  size_t next = 0;
  while (next < bytes.size()) {
    const auto step = static_cast<size_t>(TakePollsInOneStep(static_cast<int>(bytes.size() - next)));
    const Stop stop = step > 0 ? CompareStep(row, bytes.substr(next, step))
                               : Stop{CompareAlone(row, static_cast<unsigned char>(bytes[next])), 0};
    if (stop.outcome != Outcome::Verified) return Stop{stop.outcome, next + stop.at};
    next += std::max<size_t>(step, 1);
  }
  return Stop{Outcome::Verified, bytes.size()};
}

// Different bytes can have the same codes (01 23 and 12 03 are both "123"), so where the
// notice carries the object's digest, an object whose every code matched must match it too.
// Where the digest binds the name, an object read under a name other than the one it was
// recorded under (the other name of a DOS system file) differs as well.
bool DigestDiffers(Stage stage) {
  if (!g_noticeDigests) return false;
  const ObjectDigest read =
      BoundObjectDigest(g_noticeDigests->binding, g_currentObjectPath, EndObjectDigest());
  return read != g_noticeDigests->digests[ObjectIndexOf(stage)];
}

// A comparison stopped at the byte at offset `at`, which is counted as compared.
void NoteStop(Stage stage, Outcome outcome, uint64_t at) {
  switch (outcome) {
    case Outcome::Verified:
      return;
    case Outcome::Differs:
      return NoteObjectOutcome(stage, ObjectOutcome::Changed, at + 1, at);
    case Outcome::SeparatorMet:
      return NoteObjectOutcome(stage, ObjectOutcome::LongerThanRecorded, at + 1, at);
    case Outcome::Escaped:
      return NoteObjectOutcome(stage, ObjectOutcome::NotReached, at + 1);
  }
}

// The digest takes exactly the bytes compared, a piece at a time once the piece has matched.
Stop ComparePiece(int row, std::string_view bytes) {
  const Stop stop = CompareBytes(row, bytes);
  if (stop.outcome == Outcome::Verified && g_noticeDigests) AddToObjectDigest(bytes);
  return stop;
}

// Every byte, the last one included, is compared: the object is read in pieces and, as on
// DOS, its end shows only as a read that comes up short. An object left at a difference
// leaves its digest unfinished. A key typed before the object's first byte is taken at that
// byte. What was found is noted for the stage as the outcome of its object.
Outcome CompareObject(Stage stage, int row) {
  LookForKeysAtNextPoll();
  BeginObjectDigest();
  uint64_t compared = 0;
  for (;;) {
    const std::string_view bytes = ReadCharsInPlace(kObjectChannel, kObjectPiece);
    if (!bytes.empty()) {
      const Stop stop = ComparePiece(row, bytes);
      if (stop.outcome != Outcome::Verified) {
        NoteStop(stage, stop.outcome, compared + stop.at);
        return stop.outcome;
      }
      compared += bytes.size();
      NoteObjectOutcome(stage, ObjectOutcome::NotReached, compared);
    }
    if (AtEnd(kObjectChannel)) break;
  }
  CloseFile(kObjectChannel);
  if (ReadChars(kDataFileChannel, 1) != "Z") {
    // The object ended where its record goes on.
    NoteObjectOutcome(stage, ObjectOutcome::Changed, compared, compared);
    return Outcome::Differs;
  }
  if (DigestDiffers(g_stageCode)) {
    NoteObjectOutcome(stage, ObjectOutcome::DigestDiffers, compared);
    return Outcome::Differs;
  }
  NoteObjectOutcome(stage, ObjectOutcome::Verified, compared);
  return Outcome::Verified;
}

Step EscapeExit() {
  CloseAllFiles();
  DeleteFiles(kBootSectorImage);
  MoveCursor(kMessageRow, 1);
  WriteMessage(Message::AbortedByUser);
  return Step{NextStep::EndProgram};
}

Step PassCompleted() {
  CloseFile(kDataFileChannel);
  DeleteFiles(kBootSectorImage);
  MoveCursor(kMessageRow, 1);
  return Step{NextStep::EndProgram};
}

}  // namespace

Step VerificationPass(Stage startStage) {
  for (Stage stage = startStage; stage <= kLastStage; stage = NextStage(stage)) {
    BeginObjectStage(stage);
    NoteObjectRead(stage);
    const int row = StatusRowOf(stage);
    WriteVerifyRow(stage);
    switch (CompareObject(stage, row)) {
      case Outcome::Verified:
        MoveCursor(row, kStatusColumn);
        WriteStatusText(StatusText::Verified);
        break;
      case Outcome::Differs: return CorruptionAlarm(stage, Corruption::Differs);
      case Outcome::SeparatorMet: return CorruptionAlarm(stage, Corruption::SeparatorMet);
      case Outcome::Escaped:
        return EscapeExit();
    }
  }
  return PassCompleted();
}
