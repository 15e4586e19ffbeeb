// The program-wide state of a run, all in one place: what the program is working on, the
// path of the protected object in hand, and the first stage of the verification pass.
// (The open files are the channels of the file layer.)
#pragma once

#include <string>

extern int g_stageCode;                 // 0 program file, 1 data file, 2-5 the protected objects
extern std::string g_currentObjectPath;  // the ObjectList entry in hand, or its alternative
extern int g_startStage;                // first stage of the verification pass, 2-5
extern bool g_flagNotMade;              // an alarm ran but KX_FLAG could not be made
