// The built-in command interpreter, used when COMSPEC names none: one command line with the
// redirections "< file", "> file" (created or emptied, upper-case name), ">> file" and NUL,
// and the tools REM, ATTRIB and DEBUG. What it prints goes to the console at the cursor.
#pragma once

#include <string_view>

void RunBuiltInCommand(std::string_view line);
