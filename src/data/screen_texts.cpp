// The texts the program shows, in one table; every message and status text is written from
// here, so that the screen and the run's report always agree on them.
#include "data/screen_texts.h"

#include "base/failure.h"
#include "console/console.h"
#include "console/screen.h"

namespace {

// Looks up the wording and colour for a message, status or failure code, writes texts at the
// console's cursor and remembers the run's latest message. The message writers find the text,
// settle the colour, write the line and then store that same line in g_runMessage, which
// RunMessage hands out. A later message replaces the earlier one; status texts leave it alone.
std::optional<std::string> g_runMessage;

// kColourInHand is -1 and no real colour, so it must leave before AttributeOf sees it. Comparing
// attributes first spares the console a change that would alter nothing.
void SetColourOf(const ScreenText& text) {
  if (text.colour == kColourInHand) return;
  if (CurrentScreen().CurrentAttribute() == AttributeOf(text.colour, kBlack)) return;
  SetColour(text.colour, kBlack);
}

}  // namespace

// The views point at string literals, so a ScreenText stays valid however long a caller holds it.
ScreenText MessageText(Message message) {
  switch (message) {
    case Message::SelfVerifyFailure:
      return {"KESTAVORNILEX self-verify failure! Program aborted! See Users Manual!", kLightRed};
    case Message::NotInCurrentDirectory:
      return {"KESTAVORNILEX is not in the current directory! Program aborted!", kYellow};
    case Message::DataFileInvalid:
      return {"Data file invalid! Program aborted! See Users Manual!", kLightRed};
    case Message::DataFileHeaderInvalid:
      return {"Data file invalid or from version 1.0! Program aborted! See Users Manual!",
              kLightRed};
    case Message::RequiredDosFileNotFound:
      return {"Required DOS file not found! Program aborted! See Users Manual!", kYellow};
    case Message::SystemFilesNotFound:
      return {"System file(s) not found! Program aborted! See Users Manual!", kYellow};
    case Message::CommandComNotFound:
      return {"COMMAND.COM not found in root directory! Program aborted!", kYellow};
    case Message::AbortedByUser:
      return {"Program aborted by user!", kColourInHand};
    case Message::InstallationAborted:
      return {"Automatic installation aborted by user!", kColourInHand};
    case Message::ObjectsTooLarge:
      return {"Objects too large for the data file! Program aborted! See Users Manual!",
              kYellow};
    case Message::UnexpectedError:
      // Stops at the open bracket: WriteUnexpectedErrorMessage adds the code and the ending, so
      // plain WriteMessage would leave this line unfinished.
      return {"Unexpected error (", kLightRed};
  }
  return {"", kLightGrey};
}

// The colour is for a caller to apply, since WriteStatusText uses the text alone. Except for the
// resynchronizing text, these are 22 characters long, so one written over another at the same
// column leaves no remains.
ScreenText StatusTextOf(StatusText status) {
  switch (status) {
    case StatusText::Verifying: return {"Reading & verifying...", kColourInHand};
    case StatusText::Verified: return {"Verified successfully!", kColourInHand};
    case StatusText::Recording: return {"Writing to data file..", kColourInHand};
    // The trailing space makes up the 22 characters and covers the last dot of the recording text.
    case StatusText::Recorded: return {"Encoded data written! ", kColourInHand};
    case StatusText::CorruptedByteDiffers: return {"WARNING: CORRUPTED! <=", kLightRed};
    case StatusText::CorruptedRecordEnded: return {"WARNING: CORRUPTED! >>", kLightRed};
    case StatusText::Resynchronizing: return {"Resynchronizing data file...", kYellow};
  }
  return {"", kLightGrey};
}

std::string_view FailureName(int code) {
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

void WriteMessage(Message message) {
  const ScreenText text = MessageText(message);
  SetColourOf(text);
  WriteLine(text.text);
  g_runMessage = std::string(text.text);
}

void WriteUnexpectedErrorMessage(int code) {
  const ScreenText text = MessageText(Message::UnexpectedError);
  SetColourOf(text);
  WriteText(text.text);
  // Narrowed to signed 16 bits here and in the stored line alike, so both show one number: 53
  // stays 53, 65535 would become -1.
  WriteNumber(static_cast<int16_t>(code));
  WriteLine(kUnexpectedErrorEnd);
  g_runMessage = std::string(text.text) + NumberText(static_cast<int16_t>(code)) +
                 std::string(kUnexpectedErrorEnd);
}

void KeepRunMessage(std::string_view line) { g_runMessage = std::string(line); }

void WriteStatusText(StatusText status) { WriteLine(StatusTextOf(status).text); }

// Refers to the live variable, not a copy: a later message or ForgetRunMessage changes what the
// caller sees.
const std::optional<std::string>& RunMessage() { return g_runMessage; }
void ForgetRunMessage() { g_runMessage.reset(); }
