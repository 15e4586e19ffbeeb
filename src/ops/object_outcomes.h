// What the run found of each protected object, noted where the operations decide it: the
// name it was read under, its outcome, the bytes compared and the first that differs. Run
// control reads them into the run's report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "data/state.h"
#include "report/report.h"

inline constexpr size_t kObjectCount = ObjectIndexOf(kLastStage) + 1;

// The start of a run: every object not reached, nothing installed.
void ForgetObjectOutcomes();

// The object of the stage is open under the name its OPERATION field shows.
void NoteObjectRead(Stage stage);
void NoteObjectOutcome(Stage stage, ObjectOutcome outcome, uint64_t bytesCompared,
                       std::optional<uint64_t> firstDifference = std::nullopt);
// The installation wrote its data file whole.
void NoteInstalled();

const std::array<ObjectReport, kObjectCount>& ObjectOutcomes();
bool InstalledThisRun();
