// Runs that a test acts on while they work (a key, a signal): a loaded machine can hold the
// test back until the program has finished, so a run that outran the action is tried again.
// The last attempt is judged whatever came, so a program that ignores the action still fails.
#pragma once

namespace kxsupport {

inline constexpr int kOutrunAttempts = 10;

// attempt(lastAttempt, outran) makes one run and sets outran when it finished too early.
template <typename Attempt>
void TryUntilNotOutrun(Attempt attempt) {
  for (int number = 1; number <= kOutrunAttempts; ++number) {
    bool outran = false;
    attempt(number == kOutrunAttempts, outran);
    if (!outran) return;
  }
}

}  // namespace kxsupport
