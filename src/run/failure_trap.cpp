// The failure trap and the stage failure report. Every message is one line at row 23,
// column 1, light red (12) or yellow (14) on black. Missing DOS system files never get here
// under their first name: the opening rule (data/objects.cpp) switches to the other name.
#include "run/failure_trap.h"

#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "data/data_file.h"
#include "data/screen_texts.h"
#include "data/state.h"
#include "dos/channels.h"
#include "shell/command.h"

namespace {

constexpr int kLastColumn = 79;  // a line that fills the row would move the cursor on

bool g_trapArmed = false;

}  // namespace

void DisarmFailureTrap() { g_trapArmed = false; }
void ArmFailureTrap() { g_trapArmed = true; }
bool FailureTrapArmed() { return g_trapArmed; }

Step FailureTrap(const Failure& failure) {
  SetColour(kLightRed, kBlack);
  if (failure.Is(DosError::OutOfTextStorage)) return RefuseDataFileHeader();
  if (failure.Is(DosError::FileNotFound) && g_stageCode == Stage::DataFile) {
    return Step{NextStep::AutomaticInstallation};
  }
  if (failure.Is(DosError::FileNotFound)) return ReportStageFailure();
  ReportUnexpectedFailure(failure.code);
  return Step{NextStep::EndProgram};
}

// The command runs while the data file is still open.
Step RefuseDataFileHeader() {
  SetColour(kLightRed, kBlack);
  MoveCursor(kMessageRow, 1);
  RunCommand("ATTRIB -R KX-DAT.DAT");
  WriteMessage(Message::DataFileHeaderInvalid);
  return Step{NextStep::EndProgram};
}

void ReportUnexpectedFailure(int code) {
  MoveCursor(kMessageRow, 1);
  WriteUnexpectedErrorMessage(code);
}

// Stages 3 and 4 come here only under their other name: missing or too short there too.
Step ReportStageFailure() {
  SetColour(kLightRed, kBlack);
  MoveCursor(kMessageRow, 1);
  switch (g_stageCode) {
    case Stage::ProgramFile:
      CloseAllFiles();
      WriteMessage(Message::NotInCurrentDirectory);
      break;
    case Stage::DataFile:
      CloseAllFiles();
      RunCommand("ATTRIB -R KX-DAT.DAT");
      DeleteFiles(kDataFileName);
      WriteMessage(Message::DataFileInvalid);
      break;
    case Stage::BootSector:
      WriteMessage(Message::RequiredDosFileNotFound);
      break;
    case Stage::FirstSystemFile:
    case Stage::SecondSystemFile:
      SetColour(kYellow, kBlack);
      MoveCursor(kMessageRow, 1);
      WriteMessage(Message::SystemFilesNotFound);
      break;
    case Stage::CommandInterpreter:
      WriteMessage(Message::CommandComNotFound);
      break;
  }
  return Step{NextStep::EndProgram};
}

// Written in the plain DOS colours, padded so that it covers whatever row 23 held.
void ReportUntrappedFailure(const Failure& failure) {
  std::string line = std::string(FailureName(failure.code)) + " (" +
                     std::to_string(failure.code) + ") in " +
                     (failure.where != nullptr ? failure.where : "the program");
  KeepRunMessage(line);
  line.resize(kLastColumn, ' ');
  try {
    SetColour(kFailureReportColour, kBlack);
    MoveCursor(kMessageRow, 1);
    WriteText(line);
    MoveCursor(kPromptRow, 1);
    WriteText(kReturnToSystemPrompt);
    WaitForKey();
  } catch (const Failure&) {
    // The console itself has failed: nothing more can be shown or asked.
  }
}
