// ErrorText: the C library's words for an errno value.
#include "fatal.h"

#include <cstring>

std::string ErrorText(int error) { return std::strerror(error); }
