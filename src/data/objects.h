// The protected objects: the ObjectList with its cursor, the alternative paths of the two
// DOS system files, the opening rule for the object of the current stage, and the capture
// of the boot sector into BOOTSECT.DAT through a DEBUG script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/state.h"

inline constexpr std::string_view kBootSectorImage = "BOOTSECT.DAT";
// Object bytes read at a time, as a view of the file layer's buffer.
inline constexpr int kObjectPiece = 64 * 1024;

std::string NextObjectPath();  // the entry under the cursor; the cursor moves on
void RewindObjectList();
std::string_view AlternativePath(Stage stage);  // "" where the stage has none

// The opening rule for g_stageCode and g_currentObjectPath on the object channel: existence
// test (OpenForInput + CloseFile), a binary opening that never creates the object (one gone
// in between is missing), length test (at least 10 bytes).
// Stages 3 and 4 switch once to their alternative path when the object is missing or short.
// A short object throws StageFailure; a missing one raises failure 53.
void OpenObjectOfStage();

// The set-up of each object's stage: the stage in hand, its path the next in the list, and
// its object opened on the object channel by the opening rule.
void BeginObjectStage(Stage stage);

// Removes an earlier BOOTSECT.DAT first; one that cannot be removed makes the boot sector
// image count as missing at stage 2, since the capture did not write it.
void CaptureBootSector();
// The data file recording the objects as they are now (after a capture): nothing when it would
// be longer than kLongestDataFile, else the least length it can have, which is its very length
// where the objects had to be read to tell. Objects that cannot be opened count as empty.
std::optional<int64_t> LeastDataFileLength();
