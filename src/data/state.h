// The program-wide state of a run, all in one place: what the program is working on, the
// path of the protected object in hand, and the objects' digests that the data file's
// notice carries.
// (The open files are the channels of the file layer.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "data/notice.h"

// What the program is working on: the program file, the data file, then the protected
// objects in list order. The numbers are the DOS program's stage codes.
enum class Stage : int {
  ProgramFile = 0,
  DataFile = 1,
  BootSector = 2,
  FirstSystemFile = 3,   // IO.SYS, or IBMBIO.COM
  SecondSystemFile = 4,  // MSDOS.SYS, or IBMDOS.COM
  CommandInterpreter = 5,
};

constexpr Stage kFirstObjectStage = Stage::BootSector;
constexpr Stage kLastStage = Stage::CommandInterpreter;

constexpr int StageNumber(Stage stage) { return static_cast<int>(stage); }
constexpr Stage NextStage(Stage stage) { return static_cast<Stage>(StageNumber(stage) + 1); }
// The protected object's place in the object list and in the notice's digests, from 0.
constexpr size_t ObjectIndexOf(Stage stage) {
  return static_cast<size_t>(StageNumber(stage) - StageNumber(kFirstObjectStage));
}

extern Stage g_stageCode;
extern std::string g_currentObjectPath;  // the ObjectList entry in hand, or its alternative
extern std::optional<NoticeDigests> g_noticeDigests;  // none: the codes alone decide
extern bool g_flagNotMade;              // an alarm ran but KX_FLAG could not be made
