// The status screen: a 70-column frame over rows 6-19 drawn in code page 437 block and line
// characters (light green), with the product title and the two notices in light red.
// Titles and notices are written after the rule rows because they overwrite rule characters.
#include "ops/status_screen.h"

#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"

namespace {

constexpr int kLeftColumn = 6;
constexpr int kFrameWidth = 70;
constexpr int kRuleLength = 68;
constexpr int kFrameColour = kLightGreen;
constexpr int kTitleColour = kLightRed;
constexpr int kTextColour = kYellow;

constexpr std::string_view kLowerHalfBlock = "\xDC";
constexpr std::string_view kUpperHalfBlock = "\xDF";
constexpr std::string_view kLeftHalfBlock = "\xDD";
constexpr std::string_view kRightHalfBlock = "\xDE";
constexpr std::string_view kHorizontalLine = "\xC4";

// Both notices begin and end with a blank; their lengths (27 and 21) keep the layout.
constexpr std::string_view kMakersNotice = " Guards the DOS boot files ";
constexpr std::string_view kRightsNotice = " All rights reserved ";

void DrawEdge(int row, std::string_view block) {
  MoveCursor(row, kLeftColumn);
  for (int i = 0; i < kFrameWidth; ++i) WriteText(block);
}

void DrawRuleRow(int row) {
  MoveCursor(row, kLeftColumn);
  WriteText(kLeftHalfBlock);
  for (int i = 0; i < kRuleLength; ++i) WriteText(kHorizontalLine);
  WriteLine(kRightHalfBlock);
}

// "▌", 30 blanks, "│", 12 blanks, "│", 24 blanks, "▐": the three fields of a status row.
std::string BodyRowText() {
  std::string text(kLeftHalfBlock);
  text.append(30, ' ');
  text += '\xB3';
  text.append(12, ' ');
  text += '\xB3';
  text.append(24, ' ');
  text += kRightHalfBlock;
  return text;
}

void WriteAt(int row, int column, std::string_view text) {
  MoveCursor(row, column);
  WriteLine(text);
}

}  // namespace

void DrawStatusScreen() {
  SetColour(kFrameColour, kBlack);
  DrawEdge(6, kLowerHalfBlock);
  for (int row = 7; row <= 9; ++row) DrawRuleRow(row);

  SetColour(kTitleColour, kBlack);
  WriteAt(8, 32, " KESTAVORNILEX (TM) ");

  SetColour(kFrameColour, kBlack);
  WriteAt(7, 10, " SV 2.0 ");
  WriteAt(9, 17, " OPERATION ");
  WriteAt(9, 41, " DATA ");
  WriteAt(9, 58, " STATUS ");

  const std::string bodyRow = BodyRowText();
  for (int row = 10; row <= 15; ++row) WriteAt(row, kLeftColumn, bodyRow);
  for (int row = 16; row <= 18; ++row) DrawRuleRow(row);

  SetColour(kTitleColour, kBlack);
  WriteAt(17, 15, kMakersNotice);
  WriteAt(17, 46, kRightsNotice);

  SetColour(kFrameColour, kBlack);
  DrawEdge(19, kUpperHalfBlock);
  SetColour(kTextColour, kBlack);
}

void WriteOperationField(Stage stage, std::string_view verb) {
  MoveCursor(StatusRowOf(stage), kOperationColumn);
  WriteText(verb);
  WriteText(" ");
  WriteLine(ShownObjectName(stage));
}

std::string ShownObjectName(Stage stage) {
  if (stage == Stage::BootSector) return "BOOT SECTOR";
  return g_currentObjectPath;
}
