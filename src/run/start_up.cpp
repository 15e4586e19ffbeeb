// StartUp, DataFileCheck and EndProgram. The program file and the data file are opened by
// their bare names, so in the current directory; the data file is read as text, one
// character at a time, and left open behind its "O" for the verification pass.
#include "run/start_up.h"


#include "console/colours.h"
#include "console/console.h"
#include "base/failure.h"
#include "data/channels_used.h"
#include "data/data_file.h"
#include "data/objects.h"
#include "data/screen_texts.h"
#include "data/state.h"
#include "ops/status_screen.h"
#include "dos/channels.h"
#include "shell/command.h"
#include "run/failure_trap.h"
#include "run/self_verification.h"

namespace {

constexpr int32_t kShortestDataFile = 10;

Step EndWithRedLine(Message message) {
  SetColour(kLightRed, kBlack);
  MoveCursor(kMessageRow, 1);
  WriteMessage(message);
  return Step{NextStep::EndProgram};
}

}  // namespace

Step StartUp() {
  TakeConsole();
  ClearScreen();
  ArmFailureTrap();
  SelectTextScreen();
  g_stageCode = Stage::ProgramFile;
  OpenForInput(kProgramFileName, kProgramChannel);
  if (!SelfVerification()) {
    return EndWithRedLine(Message::SelfVerifyFailure);
  }
  CloseFile(kProgramChannel);
  return Step{NextStep::DataFileCheck};
}

// A missing data file raises 53 at stage 1, which the trap answers with the installation.
Step DataFileCheck() {
  ClearScreen();
  g_stageCode = Stage::DataFile;
  OpenForInput(kDataFileName, kDataFileChannel);
  if (FileLength(kDataFileChannel) < kShortestDataFile) return ReportStageFailure();
  g_noticeDigests = ReadNoticeDigests();
  if (!LengthHeaderValid()) return RefuseDataFileHeader();
  SkipPastHeaderEnd();
  DrawStatusScreen();
  CaptureBootSector();
  return Step{NextStep::VerificationPass, kFirstObjectStage};
}

// Pending characters reach their files before the console is given back. A file that cannot
// take them is reported once by its code; the run ends all the same.
void EndProgram() {
  try {
    CloseAllFiles();
  } catch (const Failure& failure) {
    try {
      SetColour(kLightRed, kBlack);
      ReportUnexpectedFailure(failure.code);
      CloseAllFiles();
    } catch (const Failure&) {
      // Already reported: the end of the run goes on.
    }
  }
  GiveConsoleBack();
}
