// Every text the program shows besides its two screens' fixed drawings: the run's closing
// messages on row 23, the status texts of the objects' rows, the standard failure report, each
// with its row and colour. Row 22 is where the commands the program runs write, should they.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/colours.h"

inline constexpr int kCommandRow = 22;
inline constexpr int kMessageRow = 23;
inline constexpr int kPromptRow = 24;  // the standard failure report's key prompt

// The run's closing messages, one line at row 23, column 1.
enum class Message {
  SelfVerifyFailure,
  NotInCurrentDirectory,
  DataFileInvalid,
  DataFileHeaderInvalid,
  RequiredDosFileNotFound,
  SystemFilesNotFound,
  CommandComNotFound,
  AbortedByUser,
  InstallationAborted,
  ObjectsTooLarge,
  UnexpectedError,  // its text is followed by the failure code and kUnexpectedErrorEnd
};

// The texts of an object's status row: the STATUS field, or the OPERATION field of the row
// after a difference (Resynchronizing).
enum class StatusText {
  Verifying,
  Verified,
  Recording,
  Recorded,
  CorruptedByteDiffers,
  CorruptedRecordEnded,
  Resynchronizing,
};

// The colour in hand where the text is written: yellow on the status screen, light red from
// the moment an object's other name was taken (the stage failure report's colour, which stays).
inline constexpr int kColourInHand = -1;

struct ScreenText {
  std::string_view text;
  int colour;  // the foreground, on black, or kColourInHand
};

ScreenText MessageText(Message message);
inline constexpr std::string_view kUnexpectedErrorEnd = ")! Program aborted! See Users Manual!";
ScreenText StatusTextOf(StatusText status);

// The standard report of a failure that finds the failure trap busy or not yet armed: the
// failure's name, then " (code) in " and the operation; then the prompt on row 24.
inline constexpr int kFailureReportColour = kLightGrey;
std::string_view FailureName(int code);
inline constexpr std::string_view kReturnToSystemPrompt = "Hit any key to return to system";

// Writes the message at the cursor in its colour (set only where the screen's colour differs)
// and keeps its line as the run's message, for the report. The unexpected error is written
// with its code.
void WriteMessage(Message message);
void WriteUnexpectedErrorMessage(int code);
// Keeps a line written by other means (the standard failure report) as the run's message.
void KeepRunMessage(std::string_view line);

// Writes a status text at the cursor in the colour in hand.
void WriteStatusText(StatusText status);

// The message of this run so far; none until one is written.
const std::optional<std::string>& RunMessage();
void ForgetRunMessage();  // the state at the start of a run
