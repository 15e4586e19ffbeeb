// accept: the named guards recorded afresh, at most --jobs at a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "accept_task.h"
#include "collection.h"
#include "commands.h"
#include "fatal.h"

// Turns the names into one task each, lets RunTasks drive them, and prints the results only after
// it returns, in sorted order. A bad name throws before any task exists. The status is 0 unless a
// task reports a failure, which makes it 2.
int AcceptCommand(const Options& options) {
  if (options.arguments.empty()) throw WrongUse("");
  Collection collection(options.collection);
  std::vector<std::string> names = options.arguments;
  for (const std::string& name : names) {
    if (!IsGuardName(name)) throw Fatal(name + ": not a guard's name");
  }
  std::sort(names.begin(), names.end());
  // A repeated name would give two tasks needing the same guard's lock; "b a b" becomes a, b.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::optional<ReportFolder> reports;
  reports.emplace();
  std::vector<std::unique_ptr<Task>> tasks;
  for (const std::string& name : names) {
    tasks.push_back(std::make_unique<AcceptTask>(collection, name, *reports, options.timeoutSeconds));
  }
  int interruption = RunTasks(tasks, options.jobs, std::chrono::seconds(kGraceSeconds));
  int status = 0;
  for (const std::unique_ptr<Task>& task : tasks) {
    const AcceptTask& accept = static_cast<const AcceptTask&>(*task);
    if (accept.Said().empty()) continue;
    std::fprintf(accept.Succeeded() ? stdout : stderr, "%s%s\n", accept.Succeeded() ? "" : "kx-guard: ",
                 accept.Said().c_str());
    if (!accept.Succeeded()) status = 2;
  }
  std::fflush(stdout);
  // The tasks were handed a reference to the report folder, so they go first, and both go before
  // the interruption is raised again.
  tasks.clear();
  reports.reset();
  if (interruption) RaiseAgain(interruption);
  return status;
}
