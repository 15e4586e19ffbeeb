// The commands of kx-guard, each returning the exit status; a failure that ends a command is
// thrown as Fatal or WrongUse.
#pragma once

#include "options.h"

int AddCommand(const Options& options);
int CheckCommand(const Options& options);
int AcceptCommand(const Options& options);
int ListCommand(const Options& options);
int RemoveCommand(const Options& options);

// The grace a program is given between SIGTERM and SIGKILL.
inline constexpr int kGraceSeconds = 5;

// Where the program file that add copies lies, relative to kx-guard's own folder: set by the
// build for the command of the build folder and for the installed one (main.cpp).
extern const char* const kProgramFolder;
