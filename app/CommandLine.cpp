#include "app/CommandLine.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

enum class TSwitch { None, Log, Passive, Quiet, NoRestart };

// The switch Arg names, if any: "/quiet", "-QUIET" and "--quiet" alike.
TSwitch SwitchOf(const std::string& Arg) {
    std::size_t Lead = 0;
    if (StartsWithText(Arg, "--"))
        Lead = 2;
    else if (StartsWithText(Arg, "/") || StartsWithText(Arg, "-"))
        Lead = 1;
    if (Lead == 0) return TSwitch::None;
    const std::string Name = Arg.substr(Lead);
    if (SameTextAscii(Name, "log")) return TSwitch::Log;
    if (SameTextAscii(Name, "passive")) return TSwitch::Passive;
    if (SameTextAscii(Name, "quiet")) return TSwitch::Quiet;
    if (SameTextAscii(Name, "norestart")) return TSwitch::NoRestart;
    return TSwitch::None;
}

} // namespace

// Every argument is read, even after an unknown one: whether a box may be shown for it
// depends on a mode switch that may come later.
TSetupOptions ParseSetupArguments(const std::vector<std::string>& Args,
                                  const std::string& DefaultLogFile) {
    TSetupOptions Options;
    const auto Unknown = [&](const std::string& Arg) {
        if (!Options.ShowUsage) Options.UnknownArgument = Arg;
        Options.ShowUsage = true;
    };
    for (std::size_t I = 0; I < Args.size(); ++I) {
        switch (SwitchOf(Args[I])) {
        case TSwitch::None:
            Unknown(Args[I]);
            break;
        case TSwitch::Passive:
            // /quiet wins over /passive, whatever their order: no window is the safer reading.
            if (Options.Mode != TRunMode::Quiet) Options.Mode = TRunMode::Passive;
            break;
        case TSwitch::Quiet:
            Options.Mode = TRunMode::Quiet;
            break;
        case TSwitch::NoRestart:
            break;
        case TSwitch::Log: {
            // The next argument is the file unless there is none or it is a switch itself.
            const bool FileFollows = I + 1 < Args.size() && SwitchOf(Args[I + 1]) == TSwitch::None;
            Options.LogFile = FileFollows ? Args[++I] : DefaultLogFile;
            if (Options.LogFile.empty()) Unknown(Args[I]); // "/log ''" names no file
            break;
        }
        }
    }
    return Options;
}

std::string DefaultLogFile() {
    return IncludeTrailingPathDelimiter(TempFolder()) + "Setup.log";
}
