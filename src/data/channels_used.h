// The fixed channel numbers of the program's files, one file per channel.
#pragma once

constexpr int kDataFileChannel = 1;  // KX-DAT.DAT, read every run, written at installation
constexpr int kScriptChannel = 2;    // BOOTSECT.SCR, written for DEBUG
constexpr int kProgramChannel = 5;   // KX-SHW.EXE, read at start
constexpr int kObjectChannel = 10;   // the protected object being read
