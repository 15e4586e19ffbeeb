// The run's result for machines: what the run found, as a result and a report, and the two
// outputs a caller may ask for: the result as the exit code (KX_RESULT_CODES=1) and the
// report as a JSON file (KX_REPORT=FILE).
#pragma once

#include "report/report.h"

// The result of the run now ended: a signal that ended it, a difference, a message on row 23
// or an installation decide it, in this order.
RunResult ResultOfRun(int endingSignal);

// The report of the run now ended, with the exit code it ends with.
RunReport ReportOfRun(RunResult result, int exitCode);

bool ResultCodesAsked();  // KX_RESULT_CODES is 1

// Writes the report where KX_REPORT names, whole or not at all: a new file beside it, written,
// synced and renamed into place. A name that is a link, a directory, anything but a regular
// file, a read-only file or one of the program's own files (the data file, the program) is
// refused. A report that cannot be written is said in one line on standard error.
void WriteReportIfAsked(const RunReport& report);
