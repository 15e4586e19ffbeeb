// check: the named guards (each once, in name order) or all of them, those of the shard,
// checked at most --jobs at a time; the summary or the JSON document, then the metrics file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "check_output.h"
#include "check_task.h"
#include "collection.h"
#include "commands.h"
#include "fatal.h"
#include "shard.h"

namespace {

// Runs one check from the names to the exit status. NamesToCheck settles a sorted list,
// CheckGuards makes one task a name and lets RunTasks work through them, and the results are then
// read back in the order of the names, whatever order the runs ended in. CheckCommand derives the
// status from the verdicts, prints, and writes the metrics last.
std::vector<std::string> NamesToCheck(const Options& options, const Collection& collection) {
  std::vector<std::string> names = options.arguments;
  for (const std::string& name : names) {
    if (!IsGuardName(name)) throw Fatal(name + ": not a guard's name");
  }
  if (names.empty()) {
    names = collection.GuardNames();
    if (names.empty()) throw Fatal("no guards in " + collection.Path());
  }
  // std::unique drops only neighbours that are equal, so the sort must come first: "b a b" becomes
  // "a b". The shard may then leave no name at all, which is not an error here.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::erase_if(names, [&](const std::string& name) { return !InShard(name, options.shard); });
  return names;
}

// Checks the guards; returns the signal that interrupted the check, or 0.
int CheckGuards(const Options& options, const Collection& collection,
                const std::vector<std::string>& names, std::vector<GuardResult>& results) {
  // Declared before the tasks, which are given it by reference, so that it is destroyed after
  // them.
  ReportFolder reports;
  std::vector<std::unique_ptr<Task>> tasks;
  for (const std::string& name : names) {
    tasks.push_back(std::make_unique<CheckTask>(collection, name, reports, options.timeoutSeconds));
  }
  int interruption = RunTasks(tasks, options.jobs, std::chrono::seconds(kGraceSeconds));
  for (const std::unique_ptr<Task>& task : tasks) {
    GuardResult result = static_cast<const CheckTask&>(*task).Result();
    // A task whose End never ran still has its default outcome; the interruption is the better
    // reason.
    if (interruption && !result.finished) result.outcome = NotChecked("the check was interrupted");
    results.push_back(std::move(result));
  }
  return interruption;
}

}  // namespace

int CheckCommand(const Options& options) {
  Collection collection(options.collection);
  std::vector<std::string> names = NamesToCheck(options, collection);
  std::vector<GuardResult> results;
  int interruption = CheckGuards(options, collection, names, results);
  ExitStatus status;
  for (const GuardResult& result : results) status.Add(result.outcome.verdict);
  std::string text = options.json ? JsonText(collection.Path(), results, status.Code())
                                  : SummaryText(results);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed before the signal is raised again, since a process killed by a signal loses what stdio
  // still buffers.
  std::fflush(stdout);
  if (interruption) RaiseAgain(interruption);
  if (!options.metricsFile.empty()) WriteMetricsFile(options.metricsFile, MetricsText(results));
  return status.Code();
}
