#pragma once
// What an installer's exit code says of its row. Installers follow the Windows Installer's
// codes: 0 done; 1638 another version is already there (nothing to do, so done too); 1641
// and 3010 done, but the computer must restart to finish; 1602 the user cancelled; anything
// else an error.

#include <cstdint>
#include <string>

struct TExitOutcome {
    bool Done = false;
    bool RestartNeeded = false;
    // Why the row failed, as its tip shows it; empty when it is done.
    std::string FailureText;
};

TExitOutcome OutcomeOfExitCode(std::uint32_t Code);

// "安装程序返回错误代码 N": N in decimal, and in hex too when it has the form of an HRESULT
// (its top bit set), as such codes are looked up.
std::string ExitCodeFailureText(std::uint32_t Code);

// The code in decimal, and " (0x........)" after it when it has the form of an HRESULT.
std::string ExitCodeText(std::uint32_t Code);

extern const char* const CancelledText;
extern const char* const RestartNeededText;
extern const char* const RestartBoxText;
