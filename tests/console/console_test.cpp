// The console operations under the test console: keys from a text, the clock from a
// function, the pause algorithm with its midnight rule, beeps, and the failures they raise.
#include "console/console.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/screen.h"
#include "console/test_console.h"

namespace {

// A clock that gives the listed readings one after another and counts them; it holds the last
// reading once the list is used up.
struct ListedClock {
  // Must hold at least one reading: with an empty list, size() - 1 would wrap round and the index
  // would run outside the vector.
  std::vector<float> readings;
  size_t taken = 0;
  // The function keeps a pointer to this clock, so the clock must stay alive and in place for as
  // long as the function may be called.
  std::function<float()> Function() {
    return [this] {
      float reading = readings[std::min(taken, readings.size() - 1)];
      ++taken;
      return reading;
    };
  }
};

TEST(TestConsole, PollKeyGivesQueuedKeysInOrderThenEmpty) {
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The four bytes make three keys, the last one of two bytes.
  UseTestConsole(std::string("\x1b \0H", 4));
  EXPECT_TRUE(KeysMayStillCome());
  EXPECT_EQ(PollKey(), "\x1b");
  EXPECT_EQ(PollKey(), " ");
  EXPECT_EQ(PollKey(), std::string("\0H", 2)) << "a cursor key is 0 and its scan code";
  EXPECT_FALSE(KeysMayStillCome());
  EXPECT_EQ(PollKey(), "");
}

// An empty PollKey alone does not tell whether the input is over; KeysMayStillCome makes the
// difference between a quiet input and an ended one.
TEST(TestConsole, KeptOpenInputMayStillBringKeys) {
  UseTestConsole("", TestInput::StaysOpen);
  EXPECT_EQ(PollKey(), "");
  EXPECT_TRUE(KeysMayStillCome());
  QueueTestKeys("x");
  EXPECT_EQ(PollKey(), "x");
}

TEST(TestConsole, StartsAfreshEachTime) {
  UseTestConsole("");
  SetColour(12, 0);
  MoveCursor(10, 10);
  WriteText("old");
  Beep();
  // The second call must undo everything the first console was given: text, cursor, colours and
  // the count of beeps.
  UseTestConsole("");
  const Screen& screen = CurrentScreen();
  EXPECT_EQ(screen.CharacterAt(10, 10), ' ');
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CurrentAttribute(), 7);
  EXPECT_EQ(BeepsSounded(), 0);
}

TEST(TestConsole, OperationsActOnTheModel) {
  UseTestConsole("");
  SetColour(14, 0);
  ClearScreen();
  SelectTextScreen();
  MoveCursor(23, 1);
  WriteText("Unexpected error (");
  WriteNumber(62);
  WriteLine(")! Program aborted!");
  // WriteNumber puts a blank on both sides of 62. Each row ends in a line feed without its
  // trailing blanks, so the empty row 24 adds only the second one.
  EXPECT_EQ(CurrentScreen().TextOfRows(23, 24), "Unexpected error ( 62 )! Program aborted!\n\n");
  EXPECT_EQ(CurrentScreen().CursorRow(), 24);
  EXPECT_EQ(CurrentScreen().AttributeAt(1, 1), 14) << "the clear used the current colours";
  Beep();
  Beep();
  Beep();
  EXPECT_EQ(BeepsSounded(), 3);
}

TEST(TestConsole, OutOfRangeArgumentsRaiseFailure5) {
  UseTestConsole("");
  const struct {
    const char* operation;
    std::function<void()> call;
  } cases[] = {{"SetColour", [] { SetColour(32, 0); }},
               {"SetColour", [] { SetColour(0, 16); }},
               {"MoveCursor", [] { MoveCursor(26, 1); }},
               {"MoveCursor", [] { MoveCursor(1, 81); }}};
  for (const auto& c : cases) {
    try {
      c.call();
      // Without this line a call that raises nothing would pass unnoticed, as the checks stand in
      // the handler.
      ADD_FAILURE() << c.operation << " raised nothing";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code, 5);
      EXPECT_STREQ(failure.where, c.operation);
    }
  }
}

struct PauseCase {
  const char* name;
  int seconds;
  std::vector<float> readings;
  // Counts the reading that starts the pause as well as the one that ends it.
  size_t readingsTaken;
};
void PrintTo(const PauseCase& c, std::ostream* out) { *out << c.name; }

class PauseOnTheClock : public testing::TestWithParam<PauseCase> {};

TEST_P(PauseOnTheClock, StopsAtTheRightReading) {
  ListedClock clock{GetParam().readings};
  UseTestConsole("", TestInput::EndsWithKeys, clock.Function());
  Pause(GetParam().seconds);
  EXPECT_EQ(clock.taken, GetParam().readingsTaken);
}

INSTANTIATE_TEST_SUITE_P(
    TestConsole, PauseOnTheClock,
    testing::Values(
        PauseCase{"ZeroSecondsTakesOneReading", 0, {1000.0f, 1000.5f}, 1},
        PauseCase{"ThreeSecondsEndsAtStartPlusThree",
                  3,
                  {500.0f, 501.0f, 502.99f, 503.0f, 504.0f},
                  4},
        // 1.5 seconds before midnight: the clock never reaches the end, the wrap ends the pause.
        PauseCase{"EndsWhenTheClockPassesMidnight",
                  3,
                  {86398.5f, 86399.0f, 86399.99f, 0.05f, 1.0f, 2.0f},
                  4},
        PauseCase{"NegativeSecondsTakesOneReading", -2, {700.0f, 700.0f}, 1}),
    [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

TEST(TestConsole, KeysPressedDuringAPauseStayQueued) {
  // The pause starts at 10 and ends at 12, so it runs its full course with the key waiting.
  ListedClock clock{{10.0f, 11.0f, 12.0f}};
  UseTestConsole("\x1b", TestInput::EndsWithKeys, clock.Function());
  Pause(2);
  EXPECT_EQ(PollKey(), "\x1b") << "the pause must not take the key";
}

TEST(Console, ClockSecondsIsTheLocalTimeOfDay) {
  UseTestConsole("");
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Seconds since local midnight: 01:02:03 gives (1 * 60 + 2) * 60 + 3 = 3723.
  double expected = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  float reading = ClockSeconds();
  double difference = std::fabs(reading - expected);
  // The two clocks are read one after the other, so a few seconds may lie between them. If
  // midnight falls between the readings, the difference is close to 86400 instead of 0.
  EXPECT_TRUE(difference < 5 || difference > 86400 - 5) << reading << " vs " << expected;
  EXPECT_GE(reading, 0.0f);
  EXPECT_LT(reading, 86400.0f);
}

}  // namespace
