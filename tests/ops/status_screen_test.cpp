// The status screen and the installation screen, cell by cell against their pictures.
#include "console/test_console.h"
#include "ops/status_screen.h"

#include <gtest/gtest.h>

#include "console/colours.h"
#include "console/console.h"
#include "console/screen.h"
#include "ops/installation.h"
#include "whole_run.h"

namespace {

using kxtest::CompareWithPicture;

// The colour is set before the clear because cleared cells take the current attribute, and cells
// the drawing does not touch keep it. Callers pick colourBefore to tell such cells from drawn
// ones.
void DrawOnClearedScreen(int colourBefore) {
  SetColour(colourBefore, 0);
  ClearScreen();
  DrawStatusScreen();
}

TEST(StatusScreen, MatchesItsPicture) {
  UseTestConsole("");
  DrawOnClearedScreen(7);
  EXPECT_EQ(CompareWithPicture(CurrentScreen(), "status_screen.txt"), "");
}

TEST(StatusScreen, LeavesEverythingOutsideTheFrameBlank) {
  UseTestConsole("");
  DrawOnClearedScreen(12);
  const Screen& screen = CurrentScreen();
  // Row 25 is left out because the clear does not reach it.
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // The frame's edges count as inside: rows 6 to 19 and columns 6 to 75, 14 by 70 cells.
      const bool inFrame = row >= 6 && row <= 19 && column >= 6 && column <= 75;
      if (inFrame) continue;
      EXPECT_EQ(screen.CharacterAt(row, column), ' ') << row << "," << column;
      // On background 0 the attribute equals the foreground, so 12 here is the colour set before
      // the clear.
      EXPECT_EQ(screen.AttributeAt(row, column), 12) << row << "," << column;
    }
  }
}

TEST(StatusScreen, BodyRowsHoldExactlyTwoSeparators) {
  UseTestConsole("");
  DrawOnClearedScreen(7);
  const Screen& screen = CurrentScreen();
  for (int row = 10; row <= 15; ++row) {
    std::vector<int> separators;
    // Columns 6 and 75 hold the frame's edges, so the scan covers only what lies between them.
    for (int column = 7; column <= 74; ++column) {
      if (screen.CharacterAt(row, column) == 0xB3) separators.push_back(column);
      else EXPECT_EQ(screen.CharacterAt(row, column), ' ') << row << "," << column;
    }
    // Separators at 37 and 50 split the row into cells 30, 12 and 24 columns wide.
    EXPECT_EQ(separators, (std::vector<int>{37, 50})) << "row " << row;
  }
}

TEST(StatusScreen, EndsInYellowWithTheCursorBesideTheBottomEdge) {
  // Yellow itself (14) is among the starting colours, so the end state is checked with and without
  // a change of colour.
  for (int colourBefore : {7, 10, 12, 14}) {
    UseTestConsole("");
    DrawOnClearedScreen(colourBefore);
    const Screen& screen = CurrentScreen();
    EXPECT_EQ(screen.Foreground(), kYellow) << colourBefore;
    EXPECT_EQ(screen.Background(), 0) << colourBefore;
    EXPECT_EQ(screen.CursorRow(), 19);
    EXPECT_EQ(screen.CursorColumn(), 76);
  }
}

TEST(StatusScreen, DrawnAgainGivesTheSamePicture) {
  UseTestConsole("");
  DrawOnClearedScreen(7);
  // This must be a copy: CurrentScreen gives a reference, and the second drawing would change it
  // too.
  const Screen first = CurrentScreen();
  // Write over the body as a pass does, then clear and draw again.
  MoveCursor(12, 8);
  WriteLine("Read & verify C:\\IO.SYS");
  DrawOnClearedScreen(7);
  const Screen& second = CurrentScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(first.CellAt(row, column), second.CellAt(row, column)) << row << "," << column;
    }
  }
}

TEST(StatusScreen, LeavesRow25AsItWas) {
  UseTestConsole("");
  // The text is written before the clear, so both the clear and the drawing must spare row 25.
  MoveCursor(25, 1);
  WriteText("kept");
  DrawOnClearedScreen(7);
  EXPECT_EQ(kxtest::RowAt(25), "kept");
}

TEST(InstallationScreen, MatchesItsPicture) {
  UseTestConsole("");
  SetColour(kLightRed, kBlack);
  ClearScreen();
  WriteInstallationScreen();
  EXPECT_EQ(CompareWithPicture(CurrentScreen(), "installation_screen.txt"), "");
}

}  // namespace
