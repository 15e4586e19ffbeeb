// The failure trap and the stage failure report. Every message is one line at row 23,
// column 1, light red (12) or yellow (14) on black. Missing DOS system files never get here
// under their first name: the opening rule (data/objects.cpp) switches to the other name.
#include "run/failure_trap.h"

#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "data/data_file.h"
#include "data/state.h"
#include "dos/channels.h"
#include "shell/command.h"

namespace {

constexpr int kLastColumn = 79;  // a line that fills the row would move the cursor on

constexpr std::string_view kHeaderInvalidLine =
    "Data file invalid or from version 1.0! Program aborted! See Users Manual!";

bool g_trapArmed = false;

void WriteYellowLine(std::string_view line) {
  SetColour(kYellow, kBlack);
  WriteLine(line);
}

std::string_view FailureText(int code) {
  switch (static_cast<DosError>(code)) {
    case DosError::InvalidFunction: return "Invalid function or argument";
    case DosError::OutOfMemory: return "Out of memory";
    case DosError::OutOfTextStorage: return "Out of text storage";
    case DosError::NoFileOpen: return "No file open on the channel";
    case DosError::FileNotFound: return "File not found";
    case DosError::WrongFileMode: return "Wrong file mode";
    case DosError::FileAlreadyOpen: return "File already open";
    case DosError::DeviceIoError: return "Device I/O error";
    case DosError::DiskFull: return "Disk full";
    case DosError::ReadPastEnd: return "Read past end of file";
    case DosError::BadFilePosition: return "Bad file position";
    case DosError::BadFileName: return "Bad file name";
    case DosError::CannotCreate: return "File cannot be created";
    case DosError::PermissionDenied: return "Permission denied";
    case DosError::PathFileAccess: return "Path/file access error";
    case DosError::PathNotFound: return "Path not found";
  }
  return "Failure";  // a code the program never raises
}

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
  MoveCursor(23, 1);
  RunCommand("ATTRIB -R KX-DAT.DAT");
  WriteLine(kHeaderInvalidLine);
  return Step{NextStep::EndProgram};
}

void ReportUnexpectedFailure(int code) {
  MoveCursor(23, 1);
  WriteText("Unexpected error (");
  WriteNumber(static_cast<int16_t>(code));
  WriteLine(")! Program aborted! See Users Manual!");
}

// Stages 3 and 4 come here only under their other name: missing or too short there too.
Step ReportStageFailure() {
  SetColour(kLightRed, kBlack);
  MoveCursor(23, 1);
  switch (g_stageCode) {
    case Stage::ProgramFile:
      CloseAllFiles();
      WriteYellowLine("KESTAVORNILEX is not in the current directory! Program aborted!");
      break;
    case Stage::DataFile:
      CloseAllFiles();
      RunCommand("ATTRIB -R KX-DAT.DAT");
      DeleteFiles(kDataFileName);
      WriteLine("Data file invalid! Program aborted! See Users Manual!");
      break;
    case Stage::BootSector:
      WriteYellowLine("Required DOS file not found! Program aborted! See Users Manual!");
      break;
    case Stage::FirstSystemFile:
    case Stage::SecondSystemFile:
      SetColour(kYellow, kBlack);
      MoveCursor(23, 1);
      WriteLine("System file(s) not found! Program aborted! See Users Manual!");
      break;
    case Stage::CommandInterpreter:
      WriteYellowLine("COMMAND.COM not found in root directory! Program aborted!");
      break;
  }
  return Step{NextStep::EndProgram};
}

// Written in the plain DOS colours, padded so that it covers whatever row 23 held.
void ReportUntrappedFailure(const Failure& failure) {
  std::string line = std::string(FailureText(failure.code)) + " (" +
                     std::to_string(failure.code) + ") in " +
                     (failure.where != nullptr ? failure.where : "the program");
  line.resize(kLastColumn, ' ');
  try {
    SetColour(kLightGrey, kBlack);
    MoveCursor(23, 1);
    WriteText(line);
    MoveCursor(24, 1);
    WriteText("Hit any key to return to system");
    WaitForKey();
  } catch (const Failure&) {
    // The console itself has failed: nothing more can be shown or asked.
  }
}
