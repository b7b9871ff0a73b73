// The texts the system shows for a failed library open call: the file name,
// ": " and one of these. The current libraries' codes for the same causes map
// to the same texts; a code without a text of its own reads "Error number N
// occurred", followed by the system's words for it in parentheses when N is
// one of the system's error numbers.
#pragma once

#include <string>

std::string OpenErrorText(int ACode);
