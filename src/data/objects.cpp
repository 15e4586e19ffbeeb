// The protected objects in ObjectList order (stages 2 to 5), read through a cursor; the
// opening rule with the one switch of a DOS system file to its other name; and the capture
// of logical sector 0 of drive C: into BOOTSECT.DAT by a script for DEBUG.
#include "data/objects.h"

#include <array>
#include <cstdint>

#include "console/colours.h"
#include "console/console.h"
#include "base/failure.h"
#include "data/byte_code.h"
#include "data/channels_used.h"
#include "data/data_file.h"
#include "data/screen_texts.h"
#include "data/stage_failure.h"
#include "data/state.h"
#include "dos/channels.h"
#include "dos/own_directory.h"
#include "shell/command.h"

namespace {

struct ObjectEntry {
  std::string_view path;
  std::string_view alternativePath;
};

constexpr std::array<ObjectEntry, 4> kObjectList = {{
    {kBootSectorImage, ""},
    {"C:\\IO.SYS", "C:\\IBMBIO.COM"},
    {"C:\\MSDOS.SYS", "C:\\IBMDOS.COM"},
    {"C:\\COMMAND.COM", ""},
}};

constexpr int32_t kShortestObject = 10;

constexpr std::string_view kScriptName = "BOOTSECT.SCR";
// Load logical sector 0 of drive 2 (C:) to CS:100, set CX to 200h bytes, write them, quit.
constexpr std::array<std::string_view, 6> kBootCaptureScript = {
    "L CS:100 2 0 1", "RCX", "200", "N BOOTSECT.DAT", "W", "Q",
};

size_t g_objectCursor = 0;
// An earlier BOOTSECT.DAT that the last capture could not remove: what is there now was not
// written by this run's capture, so the boot sector image counts as missing.
bool g_bootImageLeftOver = false;

enum class Opening { Opened, Missing, Short };

// Only stages 3 and 4 have another name, and each takes it once.
bool MayTakeAlternativePath() {
  const std::string_view alternative = AlternativePath(g_stageCode);
  return !alternative.empty() && g_currentObjectPath != alternative;
}

// The existence test first, then the binary opening, which never creates the object: one
// that is gone in between is missing all the same. The boot sector image is read only as a
// regular file of the current directory that this run's capture wrote.
Opening TryOpenObject() {
  const bool bootImage = g_stageCode == kFirstObjectStage;
  if (bootImage && g_bootImageLeftOver) throw StageFailure{};
  try {
    OpenForInput(g_currentObjectPath, kObjectChannel);
    CloseFile(kObjectChannel);
    OpenObjectForBinaryRead(g_currentObjectPath, kObjectChannel, bootImage);
  } catch (const Failure& failure) {
    if (!failure.Is(DosError::FileNotFound) || !MayTakeAlternativePath()) throw;
    return Opening::Missing;
  }
  if (FileLength(kObjectChannel) >= kShortestObject) return Opening::Opened;
  if (!MayTakeAlternativePath()) throw StageFailure{};
  CloseFile(kObjectChannel);
  return Opening::Short;
}

// The object of a list entry as its stage would take it, opened on the object channel: its
// list path, or the alternative path when that one is missing or short. False when neither
// can be opened (the stage reports that); failure 63 (beyond 2 GiB) is passed on.
bool OpenForMeasure(size_t index) {
  const ObjectEntry& entry = kObjectList[index];
  for (const std::string_view path : {entry.path, entry.alternativePath}) {
    if (path.empty()) continue;
    try {
      OpenForInput(path, kObjectChannel);
      CloseFile(kObjectChannel);
      OpenObjectForBinaryRead(path, kObjectChannel, index == 0);
      if (FileLength(kObjectChannel) >= kShortestObject || entry.alternativePath.empty() ||
          path == entry.alternativePath) {
        return true;
      }
    } catch (const Failure& failure) {
      CloseFile(kObjectChannel);
      if (failure.Is(DosError::BadFilePosition)) throw;
    }
    CloseFile(kObjectChannel);
  }
  return false;
}

// The code characters of the open object's bytes: two for a byte of 10h and above, else one.
int64_t CodeCharactersOfOpenObject() {
  int64_t characters = 0;
  for (;;) {
    characters += static_cast<int64_t>(
        CodeCharacters(ReadCharsInPlace(kObjectChannel, kObjectPiece)));
    if (AtEnd(kObjectChannel)) return characters;
  }
}

// The code characters of all objects, each bounded below by its length and above by twice
// that; the bytes are read only when the bounds leave the answer open.
int64_t CodeCharacters(bool exact) {
  int64_t characters = 0;
  for (size_t index = 0; index < kObjectList.size(); ++index) {
    if (!OpenForMeasure(index)) continue;
    characters += exact ? CodeCharactersOfOpenObject() : FileLength(kObjectChannel);
    CloseFile(kObjectChannel);
  }
  return characters;
}

// As the stage failure report begins: light red, row 23. The colour stays for the texts the
// stage writes from here on.
void TakeAlternativePath() {
  SetColour(kLightRed, kBlack);
  MoveCursor(kMessageRow, 1);
  g_currentObjectPath = std::string(AlternativePath(g_stageCode));
}

}  // namespace

std::string NextObjectPath() {
  if (g_objectCursor >= kObjectList.size()) {
    RaiseFailure(DosError::InvalidFunction, "NextObjectPath");
  }
  return std::string(kObjectList[g_objectCursor++].path);
}

void RewindObjectList() { g_objectCursor = 0; }

std::string_view AlternativePath(Stage stage) {
  if (stage < kFirstObjectStage) return "";
  return kObjectList[ObjectIndexOf(stage)].alternativePath;
}

std::optional<int64_t> LeastDataFileLength() {
  try {
    const int64_t bytes = CodeCharacters(false);
    if (DataFileLength(2 * bytes) <= kLongestDataFile) return DataFileLength(bytes);
    if (DataFileLength(bytes) > kLongestDataFile) return std::nullopt;
    const int64_t length = DataFileLength(CodeCharacters(true));
    if (length > kLongestDataFile) return std::nullopt;
    return length;
  } catch (const Failure& failure) {
    CloseFile(kObjectChannel);
    if (failure.Is(DosError::BadFilePosition)) return std::nullopt;
    throw;
  }
}

void BeginObjectStage(Stage stage) {
  g_stageCode = stage;
  g_currentObjectPath = NextObjectPath();
  OpenObjectOfStage();
}

void OpenObjectOfStage() {
  while (TryOpenObject() != Opening::Opened) TakeAlternativePath();
}

// An earlier BOOTSECT.DAT (left by a run that ended, or put there by someone else, read-only
// or a link) goes first, so that only what DEBUG writes now can be read as the boot sector.
void CaptureBootSector() {
  g_bootImageLeftOver = !RemoveOwnFile(kBootSectorImage);
  OpenForOutput(kScriptName, kScriptChannel);
  for (const std::string_view line : kBootCaptureScript) WriteFileLine(kScriptChannel, line);
  CloseFile(kScriptChannel);
  MoveCursor(kCommandRow, 1);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  DeleteFiles(kScriptName);
}
