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

// The program's own exit code, in the same numbers, which deployment tools already read.
// (A Linux process passes on only the low 8 bits: 1603 arrives as 67.)
enum TSetupExitCode {
    ExitDone = 0,             // every handled row done (or nothing to do)
    ExitNoSetupIni = 2,       // ERROR_FILE_NOT_FOUND
    ExitUnknownSwitch = 87,   // ERROR_INVALID_PARAMETER
    ExitCancelled = 1602,     // ERROR_INSTALL_USEREXIT: closed before the walk ended
    ExitFailed = 1603,        // ERROR_INSTALL_FAILURE: a row failed
    ExitLogFailed = 1622,     // ERROR_INSTALL_LOG_FAILURE: the log cannot be written
    ExitRestartNeeded = 3010, // ERROR_SUCCESS_REBOOT_REQUIRED
};

// "安装程序返回错误代码 N": N in decimal, and in hex too when it has the form of an HRESULT
// (its top bit set), as such codes are looked up.
std::string ExitCodeFailureText(std::uint32_t Code);

// The code in decimal, and " (0x........)" after it when it has the form of an HRESULT.
std::string ExitCodeText(std::uint32_t Code);

extern const char* const CancelledText;
extern const char* const RestartNeededText;
extern const char* const RestartBoxText;
