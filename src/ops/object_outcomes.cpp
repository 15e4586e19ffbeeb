// The objects' outcomes of the run in hand, one per status row.
#include "ops/object_outcomes.h"

#include "ops/status_screen.h"

namespace {

// Indexed by ObjectIndexOf(stage); the array ends at kLastStage's index, so no later stage may be
// passed in.
std::array<ObjectReport, kObjectCount> g_objectOutcomes;
bool g_installed = false;

ObjectReport& OutcomeOf(Stage stage) { return g_objectOutcomes[ObjectIndexOf(stage)]; }

ObjectReport NotReached(Stage stage) {
  ObjectReport object;
  object.row = StatusRowOf(stage);
  return object;
}

}  // namespace

void ForgetObjectOutcomes() {
  for (Stage stage = kFirstObjectStage; stage <= kLastStage; stage = NextStage(stage)) {
    OutcomeOf(stage) = NotReached(stage);
  }
  g_installed = false;
}

// Resetting first drops what installation noted before verification reads the same object. Call it
// after BeginObjectStage, since the name can come from g_currentObjectPath.
void NoteObjectRead(Stage stage) {
  ObjectReport& object = OutcomeOf(stage);
  object = NotReached(stage);
  object.name = ShownObjectName(stage);
}

// Row and name stay. The last call wins: verification notes progress after each matching piece,
// and an omitted firstDifference clears an earlier one.
void NoteObjectOutcome(Stage stage, ObjectOutcome outcome, uint64_t bytesCompared,
                       std::optional<uint64_t> firstDifference) {
  ObjectReport& object = OutcomeOf(stage);
  object.outcome = outcome;
  object.bytesCompared = bytesCompared;
  object.firstDifference = firstDifference;
}

void NoteInstalled() { g_installed = true; }

const std::array<ObjectReport, kObjectCount>& ObjectOutcomes() { return g_objectOutcomes; }
bool InstalledThisRun() { return g_installed; }
