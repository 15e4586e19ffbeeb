// The names of the files in a guard folder: the program's own and kx-guard's.
#pragma once

inline constexpr const char* kProgramFile = "KX-SHW.EXE";
inline constexpr const char* kDataFile = "KX-DAT.DAT";
inline constexpr const char* kFlagFile = "KX_FLAG";
inline constexpr const char* kDriveFile = "kx-guard.drive";  // the drive, one line
inline constexpr const char* kLogFile = "kx-guard.log";      // the transcript of the last run
inline constexpr const char* kLockFile = "kx-guard.lock";    // locked (flock) while a run works
