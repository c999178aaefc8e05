#pragma once
// Texts the window shows about the install walk that take some building: the download's
// status line, the boxes' longer texts and a row's progress cell. Short fixed lines (the
// "正在安装" line, the boxes' captions) stay where the walk shows them.

#include <cstdint>
#include <string>

// "正在下载 Name  12.3 / 95.0 MB  2.1 MB/s": bytes received of the file's size, and the
// speed in bytes per second. Sizes use one unit, picked by the larger of the two (KB below
// a megabyte, MB below a gigabyte, GB above); a size that is not known (negative or 0) shows
// only what was received.
std::string DownloadStatusText(const std::string& Name, std::int64_t FileSize,
                               std::int64_t TotalRcvd, std::int64_t Speed,
                               const std::string& DecimalSeparator);

// A failed row's tip: "失败原因：" and the cause, then on a line of its own the detail as the
// downloader or the runner named it (left out when empty).
std::string FailureHintText(const std::string& Cause, const std::string& Detail);

// A progress value in tenths of a percent, rounded half away from zero on its exact decimal
// expansion (0.25 gives 3, 0.35 as a float is a little less and gives 3 too).
std::int32_t PercentTenths(float Percent);

// A row's progress cell: the share with one decimal, left out when it is 0, then " %"
// ("5.3 %", "100 %", "12,5 %").
std::string PercentText(std::int32_t Tenths, const std::string& DecimalSeparator);

// A row's whole tip: the name when its column cut it short (empty when it did not), and the
// row's hint (SoftTreeGetHint) on a line below it. Empty when there is neither.
std::string RowTipText(const std::string& CutName, const std::string& Hint);

// The status bar after a walk with failures: the first failed row's name and its cause
// ("远程组件：无法连接服务器"), and how many failed when that is more than one.
std::string FailedStatusText(const std::string& Name, const std::string& Cause, int Count);

// The box shown when no Setup.ini was found: one sentence, then the folder looked in.
std::string NoSetupIniText(const std::string& Folder);

// The box shown when the system has no components and Setup.ini gives no Msg.
std::string NoComponentsText(const std::string& OSName);

extern const char* const RowDoneText;
extern const char* const RowFailedText;
// Before the walk: a pinned row whose file is already here, with the pinned SHA-256.
extern const char* const RowHereText;
extern const char* const QuitDuringDownloadText;
// The closing question while an installer runs, and the status bar once the answer was yes.
extern const char* const QuitAfterInstallerText;
extern const char* const WaitingToQuitText;
// The detail of a row whose installer could not be started (English, like the downloader's).
extern const char* const NotStartedText;
