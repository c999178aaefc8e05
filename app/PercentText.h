#pragma once

#include <string>

// A progress value as its cell text: the integer part, one decimal rounded half away from
// zero and left out when it is 0, then " %" ("5.3 %", "100 %", "12,5 %").
std::string FormatPercent(float Percent, const std::string& DecimalSeparator);
