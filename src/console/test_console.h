// What tests use to drive the console, or whole runs, in-process instead of on a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// For tests that drive the console or whole runs in-process: no terminal output and no
// transcript, keys taken from the given text; once it is used up no key comes any more
// (KeysMayStillCome() turns false) unless TestInput::StaysOpen. The clock, when given, replaces the
// time of day (Pause then waits on it without sleeping). The screen is reset to its start
// state (blank, colour 7 on 0, cursor at 1,1) and the beep count to 0. The key text is PC key
// texts one after another: "\0" and the scan code after it are one key, any other character is
// a key by itself.
enum class TestInput { EndsWithKeys, StaysOpen };
void UseTestConsole(std::string keys, TestInput input = TestInput::EndsWithKeys,
                    std::function<float()> clock = nullptr);
void QueueTestKeys(std::string_view keys);
int BeepsSounded();
// Leaves the test console, for tests of the host terminal itself: the screen is reset and the
// next TakeConsole takes standard input and output.
void UseHostConsole();
