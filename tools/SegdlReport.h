#pragma once
// What segdl shows on the terminal while it runs and when it ends.

#include <cstdint>
#include <string>

// 1536 -> "1.5 KiB"; bytes below 1 KiB stay whole.
std::string HumanBytes(std::int64_t Bytes);
// The progress line, drawn over itself.
void ShowProgress(std::int64_t FileSize, std::int64_t Total, std::int64_t Speed, float Percent);
// The line that replaces the progress line at the end: how much came, in how long, how fast.
std::string SummaryLine(std::int64_t Bytes, double Seconds);
