// The status screen shared by installation and verification: frame, titles and one row per
// protected object (rows 10-15); it leaves colour 14 on 0 and the cursor at row 19, column 76.
#pragma once

void DrawStatusScreen();
