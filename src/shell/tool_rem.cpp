// REM: a remark. It does nothing; its line's redirections have already created or emptied
// their files, which is what "REM > NAME" is used for.
#include "shell/dos_tools.h"

void RunRem(std::string_view, ToolStreams&) {}
