// One whole run of the program, from StartUp to EndProgram. Returns the exit code: 0, or 1
// when a difference was found but the flag file could not be made. Tests drive whole runs
// in-process through it.
#pragma once

int RunProgram();
