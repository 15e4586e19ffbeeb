// The status screen shared by installation and verification: frame, titles and one row per
// protected object (rows 11-14 in the body rows 10-15), each with three fields: OPERATION,
// DATA and STATUS. Drawing it leaves yellow on black and the cursor at row 19, column 76.
#pragma once

#include <string>
#include <string_view>

#include "data/state.h"

inline constexpr int kOperationColumn = 8;
inline constexpr int kDataColumn = 39;           // the object's code while it is verified
inline constexpr int kRecordingCodeColumn = 43;  // the code being written, between two bars
inline constexpr int kVerifyArrowColumn = 42;    // "<-->" between the two codes compared
inline constexpr int kRecordedCodeColumn = 47;   // the data file's code
inline constexpr int kStatusColumn = 52;

constexpr int StatusRowOf(Stage stage) { return StageNumber(stage) + 9; }

void DrawStatusScreen();

// The name of the stage's object as its OPERATION field shows it: "BOOT SECTOR", or the path
// it was opened under.
std::string ShownObjectName(Stage stage);

// The OPERATION field of the stage in hand: the verb ("Read & encode") and what it reads,
// the boot sector or the object's path.
void WriteOperationField(Stage stage, std::string_view verb);
