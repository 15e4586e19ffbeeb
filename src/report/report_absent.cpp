// A build without nlohmann-json: the program writes no report, and says so where one is asked
// for (the writer turns this failure into its one line on standard error).
#include "report/report.h"

namespace {

constexpr const char* kNoJson = "this program was built without nlohmann-json and writes no report";

}  // namespace

std::string ReportText(const RunReport&) { throw ReportFormatError(kNoJson); }

RunReport ParseReport(std::string_view) { throw ReportFormatError(kNoJson); }
