// The program-wide state of a run.
#include "data/state.h"

Stage g_stageCode = Stage::ProgramFile;
std::string g_currentObjectPath;
std::optional<NoticeDigests> g_noticeDigests;
bool g_flagNotMade = false;
