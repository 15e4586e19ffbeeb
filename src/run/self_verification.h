// SelfVerification: the program file KX-SHW.EXE, already opened for input on the program
// channel, is read to its end and its seal (seal.h) checked against every byte before it.
#pragma once

#include <string_view>

inline constexpr std::string_view kProgramFileName = "KX-SHW.EXE";

bool SelfVerification();
