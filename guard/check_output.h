// What a check prints and writes: the summary (one line a guard, "NAME TEXT", in the order of
// the names), the JSON document of --json, and the metrics file of --metrics.
#pragma once

#include <string>
#include <vector>

#include "guard_result.h"

std::string SummaryText(const std::vector<GuardResult>& results);

// The whole check as one JSON document (format "kx-guard-check", version 1).
std::string JsonText(const std::string& collection, const std::vector<GuardResult>& results,
                     int exitCode);

// The textfile format of Prometheus' node exporter.
std::string MetricsText(const std::vector<GuardResult>& results);

// Writes the metrics file through a new file beside it, renamed into place; throws Fatal.
void WriteMetricsFile(const std::string& path, const std::string& text);
