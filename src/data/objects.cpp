// The protected objects in ObjectList order (stages 2 to 5), read through a cursor; the
// opening rule with the one switch of a DOS system file to its other name; and the capture
// of logical sector 0 of drive C: into BOOTSECT.DAT by a script for DEBUG.
#include "data/objects.h"

#include <array>

#include "console/console.h"
#include "console/failure.h"
#include "data/channels_used.h"
#include "data/stage_failure.h"
#include "data/state.h"
#include "platform/channels.h"
#include "platform/shell/command.h"

namespace {

struct ObjectEntry {
  std::string_view path;
  std::string_view alternativePath;
};

constexpr int kFirstObjectStage = 2;
constexpr std::array<ObjectEntry, 4> kObjectList = {{
    {kBootSectorImage, ""},
    {"C:\\IO.SYS", "C:\\IBMBIO.COM"},
    {"C:\\MSDOS.SYS", "C:\\IBMDOS.COM"},
    {"C:\\COMMAND.COM", ""},
}};

constexpr int kFileNotFound = 53;
constexpr int kIllegalFunctionCall = 5;
constexpr int32_t kShortestObject = 10;

constexpr std::string_view kScriptName = "BOOTSECT.SCR";
// Load logical sector 0 of drive 2 (C:) to CS:100, set CX to 200h bytes, write them, quit.
constexpr std::array<std::string_view, 6> kBootCaptureScript = {
    "L CS:100 2 0 1", "RCX", "200", "N BOOTSECT.DAT", "W", "Q",
};

size_t g_objectCursor = 0;

enum class Opening { Opened, Missing, Short };

// Only stages 3 and 4 have another name, and each takes it once.
bool MayTakeAlternativePath() {
  const std::string_view alternative = AlternativePath(g_stageCode);
  return !alternative.empty() && g_currentObjectPath != alternative;
}

// The binary opening would create a missing file, so the text opening tests existence first.
Opening TryOpenObject() {
  try {
    OpenForInput(g_currentObjectPath, kObjectChannel);
  } catch (const Failure& failure) {
    if (failure.code != kFileNotFound || !MayTakeAlternativePath()) throw;
    return Opening::Missing;
  }
  CloseFile(kObjectChannel);
  OpenForBinaryRead(g_currentObjectPath, kObjectChannel);
  if (FileLength(kObjectChannel) >= kShortestObject) return Opening::Opened;
  if (!MayTakeAlternativePath()) throw StageFailure{};
  CloseFile(kObjectChannel);
  return Opening::Short;
}

// As the stage failure report begins: light red, row 23. The colour stays for the texts the
// stage writes from here on.
void TakeAlternativePath() {
  SetColour(12, 0);
  MoveCursor(23, 1);
  g_currentObjectPath = std::string(AlternativePath(g_stageCode));
}

}  // namespace

std::string NextObjectPath() {
  if (g_objectCursor >= kObjectList.size()) RaiseFailure(kIllegalFunctionCall, "NextObjectPath");
  return std::string(kObjectList[g_objectCursor++].path);
}

void RewindObjectList() { g_objectCursor = 0; }

std::string_view AlternativePath(int stage) {
  const int index = stage - kFirstObjectStage;
  if (index < 0 || index >= static_cast<int>(kObjectList.size())) return "";
  return kObjectList[index].alternativePath;
}

void OpenObjectOfStage() {
  while (TryOpenObject() != Opening::Opened) TakeAlternativePath();
}

void CaptureBootSector() {
  OpenForOutput(kScriptName, kScriptChannel);
  for (const std::string_view line : kBootCaptureScript) WriteFileLine(kScriptChannel, line);
  CloseFile(kScriptChannel);
  MoveCursor(22, 1);
  RunCommand("DEBUG < BOOTSECT.SCR > NUL");
  DeleteFiles(kScriptName);
}
