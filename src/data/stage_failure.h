// Thrown where a length test finds a file too short: run control reports it for the stage in
// hand (g_stageCode), with no failure pending.
#pragma once

struct StageFailure {};
