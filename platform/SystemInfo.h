#pragma once
// What the program asks of the running system: its version name, the user's number format
// and the user's interface languages. Each is determined once and kept for the whole run.

#include <string>
#include <vector>

// The name of a Windows version from what the system reports of itself (version, product
// type, native processor architecture, the SM_SERVERR2 metric).
std::string OSNameOf(unsigned Major, unsigned Minor, unsigned ProductType, unsigned NativeArch,
                     int ServerR2);

// "Windows 7", "Windows XP", ... or "Windows"; "Linux" on Linux.
const std::string& OSName();

// The system's own version, for a log: "6.1.7601 Service Pack 1, workstation" on Windows,
// the kernel's name, release and machine on Linux.
std::string SystemVersionText();
// The port's name for its system.
extern const char* const LinuxOSName;
// Every name that OSName gives on some system: the Windows names in the order of their
// versions, then the port's.
std::vector<std::string> KnownOSNames();

// The decimal separator of the user's regional number format.
const std::string& DecimalSeparator();

// The user's interface languages, most preferred first, as upper-case names ("ZH-CN", "ZH").
const std::vector<std::string>& UILanguages();

// A comma-separated list of language names, upper-cased (ASCII), without empty names and
// repeats, order kept.
std::vector<std::string> SplitLanguageList(const std::string& CommaText);

// A POSIX locale name as a language name: "zh_CN.UTF-8" -> "zh-CN", "de_DE@euro" -> "de-DE";
// empty for "C" and "POSIX", which name no language.
std::string LanguageOfLocaleName(const std::string& Locale);
