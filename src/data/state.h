// The program-wide state of a run, all in one place: what the program is working on, the
// path of the protected object in hand, the first stage of the verification pass, and the
// objects' digests that the data file's notice carries.
// (The open files are the channels of the file layer.)
#pragma once

#include <optional>
#include <string>

#include "data/notice.h"

extern int g_stageCode;                 // 0 program file, 1 data file, 2-5 the protected objects
extern std::string g_currentObjectPath;  // the ObjectList entry in hand, or its alternative
extern int g_startStage;                // first stage of the verification pass, 2-5
extern std::optional<ObjectDigests> g_noticeDigests;  // none: the codes alone decide
extern bool g_flagNotMade;              // an alarm ran but KX_FLAG could not be made
