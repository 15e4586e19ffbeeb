// The report as JSON for readers that build on nlohmann-json (kx-guard's collection
// document): to_json and from_json beside the structs of report.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "report/report.h"

// The fields of format_version 1; from_json takes a report of this or a later version (whose
// added fields it leaves aside) and throws ReportFormatError for anything else.
void to_json(nlohmann::json& json, const ObjectReport& object);
void from_json(const nlohmann::json& json, ObjectReport& object);
void to_json(nlohmann::json& json, const RunReport& report);
void from_json(const nlohmann::json& json, RunReport& report);
