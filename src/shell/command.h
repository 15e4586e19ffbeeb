// The bridge to the DOS command interpreter: the interpreter named by COMSPEC (a host program,
// started with "/C" and the text), or the built-in one that knows REM, ATTRIB, DEBUG and the
// redirections < and >. What a built-in tool prints goes to the console at the cursor.
#pragma once

#include <string_view>

void RunCommand(std::string_view text);
