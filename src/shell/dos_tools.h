// The built-in DOS tools, one per file (tool_rem.cpp, tool_attrib.cpp, tool_debug.cpp). Each
// gets the text after its name and the streams the command line's redirections chose. A tool
// reports its own trouble in what it prints, as DOS tools do; none raises a failure code.
#pragma once

#include <string_view>

#include "shell/tool_io.h"

void RunRem(std::string_view arguments, ToolStreams& streams);
void RunAttrib(std::string_view arguments, ToolStreams& streams);
void RunDebug(std::string_view arguments, ToolStreams& streams);
