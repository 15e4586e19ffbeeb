// The corruption alarm: flag file, warning in the failed object's status row, three beeps,
// and, unless the object was the last, the data file brought to the next object's record by
// counting separators from its first character, so the position never depends on where in
// the record the difference was found.
#include "ops/alarm.h"

#include <string>

#include "console/colours.h"
#include "console/console.h"
#include "base/failure.h"
#include "data/channels_used.h"
#include "data/data_file.h"
#include "data/screen_texts.h"
#include "data/state.h"
#include "ops/status_screen.h"
#include "dos/channels.h"
#include "dos/own_directory.h"
#include "shell/command.h"

namespace {

constexpr std::string_view kFlagFile = "KX_FLAG";

void ShowWarning(Stage stage, Corruption found) {
  const StatusText warning = found == Corruption::SeparatorMet ? StatusText::CorruptedRecordEnded
                                                               : StatusText::CorruptedByteDiffers;
  SetColour(StatusTextOf(warning).colour, kBlack);
  MoveCursor(StatusRowOf(stage), kStatusColumn);
  WriteStatusText(warning);
}

}  // namespace

Step CorruptionAlarm(Stage stage, Corruption found) {
  // A difference found after the object's end finds the object already closed; closing a
  // free channel does nothing.
  CloseFile(kObjectChannel);
  SetFilePosition(kDataFileChannel, 1);
  // A link in the flag's place would hide it (a script's test does not see a dangling
  // one, and the command does not write through it): it goes, and the flag is made anew.
  RemoveOwnLinks(kFlagFile);
  MoveCursor(kCommandRow, 1);
  RunCommand("REM > KX_FLAG");
  if (!OwnRegularFileExists(kFlagFile)) g_flagNotMade = true;
  ShowWarning(stage, found);
  for (int i = 0; i < 3; ++i) Beep();
  if (stage == kLastStage) return Step{NextStep::EndProgram};

  SetColour(StatusTextOf(StatusText::Resynchronizing).colour, kBlack);
  MoveCursor(StatusRowOf(NextStage(stage)), kOperationColumn);
  WriteStatusText(StatusText::Resynchronizing);
  ShowConsoleNow();  // it is erased again in a moment
  // The record of stage s + 1 begins right behind the (s - 1)-th separator.
  SkipRecords(StageNumber(stage) - 1);
  MoveCursor(StatusRowOf(NextStage(stage)), kOperationColumn);
  WriteLine(std::string(28, ' '));
  return Step{NextStep::VerificationPass, NextStage(stage)};
}
