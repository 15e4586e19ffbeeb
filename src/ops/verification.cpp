// The verification pass: each object, from the start stage on, is read byte by byte and every
// byte's ByteCode compared with as many characters of the data file as that code has.
// The data file stays open for the whole pass; at the start of an object it stands at the
// first character of that object's record.
#include "ops/verification.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/objects.h"
#include "data/state.h"
#include "ops/alarm.h"
#include "platform/channels.h"

namespace {

constexpr std::string_view kEscape = "\x1B";

enum class Outcome { Verified, Differs, SeparatorMet, Escaped };

void WriteOperationField(int row) {
  MoveCursor(row, 8);
  if (g_stageCode == 2) {
    WriteLine("Read & verify BOOT SECTOR");
    return;
  }
  WriteText("Read & verify ");
  WriteLine(g_currentObjectPath);
}

void WriteVerifyRow(int row) {
  WriteOperationField(row);
  MoveCursor(row, 42);
  WriteLine("<\xC4\xC4>");
  MoveCursor(row, 52);
  WriteLine("Reading & verifying...");
}

// The record is a stream of characters whose division into codes comes from the object's own
// bytes; a "Z" among them means the record ended while the object still had bytes.
Outcome CompareObject(int row) {
  for (;;) {
    const std::string byte = ReadChars(kObjectChannel, 1);
    if (AtEnd(kObjectChannel)) break;
    const std::string_view objectCode = ByteCode(static_cast<unsigned char>(byte[0]));
    const std::string recordedCode =
        ReadChars(kDataFileChannel, static_cast<int>(objectCode.size()));
    if (recordedCode.find('Z') != std::string::npos) return Outcome::SeparatorMet;
    MoveCursor(row, 39);
    WriteLine(objectCode);
    MoveCursor(row, 47);
    WriteLine(recordedCode);
    if (recordedCode != objectCode) return Outcome::Differs;
    if (PollKey() == kEscape) return Outcome::Escaped;
  }
  CloseFile(kObjectChannel);
  if (ReadChars(kDataFileChannel, 1) != "Z") return Outcome::Differs;
  return Outcome::Verified;
}

Step EscapeExit() {
  CloseAllFiles();
  DeleteFiles(kBootSectorImage);
  MoveCursor(23, 1);
  WriteLine("Program aborted by user!");
  return Step{NextStep::EndProgram};
}

Step PassCompleted() {
  CloseFile(kDataFileChannel);
  DeleteFiles(kBootSectorImage);
  MoveCursor(23, 1);
  return Step{NextStep::EndProgram};
}

}  // namespace

Step VerificationPass(int startStage) {
  g_startStage = startStage;
  for (int stage = startStage; stage <= 5; ++stage) {
    g_stageCode = stage;
    g_currentObjectPath = NextObjectPath();
    OpenObjectOfStage();
    const int row = stage + 9;
    WriteVerifyRow(row);
    switch (CompareObject(row)) {
      case Outcome::Verified:
        MoveCursor(row, 52);
        WriteLine("Verified successfully!");
        break;
      case Outcome::Differs:
        return CorruptionAlarm(stage, false);
      case Outcome::SeparatorMet:
        return CorruptionAlarm(stage, true);
      case Outcome::Escaped:
        return EscapeExit();
    }
  }
  return PassCompleted();
}
