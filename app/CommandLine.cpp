#include "app/CommandLine.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

bool IsLogSwitch(const std::string& Arg) {
    return SameTextAscii(Arg, "/log") || SameTextAscii(Arg, "-log") || SameTextAscii(Arg, "--log");
}

} // namespace

TSetupOptions ParseSetupArguments(const std::vector<std::string>& Args,
                                  const std::string& DefaultLogFile) {
    TSetupOptions Options;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        if (!IsLogSwitch(Args[I])) {
            Options.ShowUsage = true;
            return Options;
        }
        // The next argument is the file unless there is none or it is a switch itself.
        const bool FileFollows = I + 1 < Args.size() && !IsLogSwitch(Args[I + 1]);
        Options.LogFile = FileFollows ? Args[++I] : DefaultLogFile;
        if (Options.LogFile.empty()) Options.ShowUsage = true; // "/log ''" names no file
    }
    return Options;
}

std::string DefaultLogFile() {
    return IncludeTrailingPathDelimiter(TempFolder()) + "Setup.log";
}
