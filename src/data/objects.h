// The protected objects: the ObjectList with its cursor, the alternative paths of the two
// DOS system files, the opening rule for the object of the current stage, and the capture
// of the boot sector into BOOTSECT.DAT through a DEBUG script.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kBootSectorImage = "BOOTSECT.DAT";

std::string NextObjectPath();  // the entry under the cursor; the cursor moves on
void RewindObjectList();
std::string_view AlternativePath(int stage);  // "" where the stage has none

// The opening rule for g_stageCode and g_currentObjectPath on the object channel: existence
// test (OpenForInput + CloseFile), OpenForBinaryRead, length test (at least 10 bytes).
// Stages 3 and 4 switch once to their alternative path when the object is missing or short.
// A short object throws StageFailure; a missing one raises failure 53.
void OpenObjectOfStage();

void CaptureBootSector();
