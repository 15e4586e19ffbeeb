// The automatic installation: the explanation screen and start prompt, then the recording of
// the four protected objects, in list order, into a new data file, each byte as its ByteCode.
// Screen positions are (row, column) from 1; each object has its status row.
#include "ops/installation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/data_file.h"
#include "data/objects.h"
#include "data/screen_texts.h"
#include "data/state.h"
#include "ops/object_outcomes.h"
#include "ops/status_screen.h"
#include "dos/channels.h"
#include "dos/own_directory.h"
#include "shell/command.h"

namespace {

constexpr std::string_view kEscape = "\x1B";
constexpr std::string_view kSpace = " ";

constexpr int kKeepColour = 0;

struct ScreenLine {
  int row;
  int column;
  int colour;  // kKeepColour: the colour of the line before
  std::string_view text;
};

// The installation screen; a colour is set only where it changes.
constexpr ScreenLine kInstallationScreen[] = {
    {4, 21, kYellow, "KESTAVORNILEX \xC4\xC4 AUTOMATIC INSTALLATION"},
    {5, 21, kLightRed,
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"
     "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"},
    {7, 4, kYellow, "KESTAVORNILEX will read the DOS operating system files, encode the data"},
    {8, 4, kKeepColour, "stream, and write the data to a new data file in the current directory."},
    {9, 4, kKeepColour, "KESTAVORNILEX will only READ, and will NOT alter any of the DOS files."},
    {10, 4, kKeepColour, "DO NOT continue with the installation if this system is suspected to be"},
    {11, 4, kKeepColour,
     "infected with a virus or is not working properly! Read the Users Manual!"},
    {13, 4, kKeepColour, "Installation may be aborted at any time by pressing ESCAPE."},
    {15, 4, kKeepColour, "KESTAVORNILEX will make the data file and itself READ ONLY files after"},
    {16, 4, kKeepColour, "the data file has been created. For this reason, it is recommended that"},
    {17, 4, kKeepColour, "KESTAVORNILEX be copied to the desired directory before installation."},
    {20, 13, kLightRed, "\xC4\xC4\xC4 Press ESCAPE to ABORT automatic installation \xC4\xC4\xC4"},
    {22, 12, kLightGreen,
     "\xC4\xC4\xC4 Press SPACE BAR to START automatic installation \xC4\xC4\xC4"},
};

enum class Recording { Complete, Aborted };

// True for the space bar, false for Escape. Other keys are consumed without effect. A prompt
// that can never be answered (the input has ended) is taken as Escape, so that the run ends
// instead of waiting for ever.
bool StartRequested() {
  LookForKeysAtNextPoll();
  for (;;) {
    const std::string key = WaitForKey();
    if (key == kSpace) return true;
    if (key == kEscape || key.empty()) return false;
  }
}

// One byte as the recording takes it: its code written and shown, a key.
Recording RecordByte(int row, unsigned char byte) {
  WriteRecordCode(byte);
  MoveCursor(row, kRecordingCodeColumn);
  WriteLine(ByteCode(byte));
  return IsEscape(PollKey()) ? Recording::Aborted : Recording::Complete;
}

// The bytes of one step of polls: their codes go into the data file in one write, and only
// the screen they leave is written. Each byte would write its code at the same place, so what
// stays is the last byte's code over the second character of the last two-character code.
void RecordStep(int row, std::string_view bytes) {
  WriteRecordCodes(bytes);
  const size_t lastTwo = LastTwoCharacterCode(bytes, bytes.size());
  const auto last = static_cast<unsigned char>(bytes.back());
  if (lastTwo + 1 < bytes.size()) {
    MoveCursor(row, kRecordingCodeColumn);
    WriteLine(ByteCode(static_cast<unsigned char>(bytes[lastTwo])));
  }
  MoveCursor(row, kRecordingCodeColumn);
  WriteLine(ByteCode(last));
}

// Every byte, the last one included, goes into the record. The object is read in pieces; as
// on DOS its end shows only as a read that comes up short. The bytes go in steps of polls as
// long as the console lets them; while a key waits, byte by byte.
Recording RecordBytes(int row) {
  LookForKeysAtNextPoll();
  for (;;) {
    const std::string_view bytes = ReadCharsInPlace(kObjectChannel, kObjectPiece);
    size_t next = 0;
    while (next < bytes.size()) {
      const auto step =
          static_cast<size_t>(TakePollsInOneStep(static_cast<int>(bytes.size() - next)));
      if (step > 0) {
        RecordStep(row, bytes.substr(next, step));
        next += step;
        continue;
      }
      const auto byte = static_cast<unsigned char>(bytes[next++]);
      if (RecordByte(row, byte) == Recording::Aborted) return Recording::Aborted;
    }
    if (AtEnd(kObjectChannel)) return Recording::Complete;
  }
}

Recording RecordObject(Stage stage) {
  BeginObjectStage(stage);
  NoteObjectRead(stage);
  const int row = StatusRowOf(stage);
  WriteOperationField(stage, "Read & encode");
  MoveCursor(row, kDataColumn);
  WriteLine("\xC4\xC4\xC4    \xC4\xC4\xC4");
  MoveCursor(row, kStatusColumn);
  WriteStatusText(StatusText::Recording);
  BeginRecord();
  if (RecordBytes(row) == Recording::Aborted) return Recording::Aborted;
  CloseFile(kObjectChannel);
  EndRecord(g_currentObjectPath);
  MoveCursor(row, kStatusColumn);
  WriteStatusText(StatusText::Recorded);
  NoteObjectOutcome(stage, ObjectOutcome::Recorded, 0);
  return Recording::Complete;
}

Step AbortAtPrompt() {
  ClearScreen();
  SetColour(kYellow, kBlack);
  MoveCursor(kMessageRow, 1);
  WriteMessage(Message::InstallationAborted);
  return Step{NextStep::EndProgram};
}

// The data file is not read-only yet, so it can simply be deleted; the status screen stays.
Step AbortRecording() {
  CloseAllFiles();
  DeleteFiles(kBootSectorImage);
  DeleteFiles(kDataFileName);
  MoveCursor(kMessageRow, 1);
  WriteMessage(Message::InstallationAborted);
  return Step{NextStep::EndProgram};
}

// Nothing has been written but the boot sector image, which goes again.
Step RefuseTooLargeObjects() {
  RemoveOwnFile(kBootSectorImage);
  SetColour(kYellow, kBlack);
  MoveCursor(kMessageRow, 1);
  WriteMessage(Message::ObjectsTooLarge);
  return Step{NextStep::EndProgram};
}

}  // namespace

void WriteInstallationScreen() {
  for (const ScreenLine& line : kInstallationScreen) {
    if (line.colour != kKeepColour) SetColour(line.colour, kBlack);
    MoveCursor(line.row, line.column);
    WriteLine(line.text);
  }
}

Step AutomaticInstallation() {
  WriteInstallationScreen();
  if (!StartRequested()) return AbortAtPrompt();

  ClearScreen();
  DrawStatusScreen();
  CaptureBootSector();
  const std::optional<int64_t> dataFileLength = LeastDataFileLength();
  if (!dataFileLength) return RefuseTooLargeObjects();
  BeginDataFile(*dataFileLength);
  for (Stage stage = kFirstObjectStage; stage <= kLastStage; stage = NextStage(stage)) {
    if (RecordObject(stage) == Recording::Aborted) return AbortRecording();
  }
  FinishDataFile();
  NoteInstalled();
  DeleteFiles(kBootSectorImage);
  MoveCursor(kCommandRow, 1);
  RunCommand("ATTRIB +R KX-???.* > NUL");
  Pause(3);
  RewindObjectList();
  return Step{NextStep::DataFileCheck};
}
