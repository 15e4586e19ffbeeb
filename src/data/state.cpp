// The program-wide state of a run.
#include "data/state.h"

int g_stageCode = 0;
std::string g_currentObjectPath;
int g_startStage = 2;
std::optional<ObjectDigests> g_noticeDigests;
bool g_flagNotMade = false;
