// One whole run of the program, from StartUp to EndProgram. Returns the exit code (always 0);
// tests drive whole runs in-process through it.
#pragma once

int RunProgram();
