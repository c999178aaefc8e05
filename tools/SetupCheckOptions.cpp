#include "tools/SetupCheckOptions.h"

const char* const CheckHelp =
    "usage: setupcheck [OPTION]... [SETUP.INI]\n"
    "\n"
    "Reads SETUP.INI as the installer does (default: Setup.ini, found as the installer finds\n"
    "it, localized copies included), says how it reads it, lints it line by line and\n"
    "checks every row: a local file where the installer would look for it, a remote one by\n"
    "asking its server as the installer does.\n"
    "\n"
    "  -d, --dir DIR        the folder the installer would be started in: local sources and\n"
    "                       Setup.ini are looked up there (default: the current folder)\n"
    "  -s, --system NAME    check only the rows of that system, such as \"Windows 7\"\n"
    "      --pin            download every remote source with the installer's downloader,\n"
    "                       check its #sha256= pin, and print the file with every pin added\n"
    "                       or corrected (nothing else changes); the report goes to standard\n"
    "                       error then\n"
    "  -o, --output FILE    with --pin: write the pinned file to FILE instead\n"
    "      --json           the report as JSON\n"
    "  -q, --quiet          no progress line\n"
    "  -V, --version        show the version and exit\n"
    "  -h, --help           show this text and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  no errors (notes may have been shown)\n"
    "  1  errors: each is shown with its line\n"
    "  2  usage: a bad option, or a file or folder that cannot be read\n";

namespace {

// The options that take a value: where the value goes.
std::string* ValueOf(const std::string& Name, TCheckOptions& Options) {
    if (Name == "-d" || Name == "--dir") return &Options.Dir;
    if (Name == "-s" || Name == "--system") return &Options.System;
    if (Name == "-o" || Name == "--output") return &Options.Output;
    return nullptr;
}

bool* FlagOf(const std::string& Name, TCheckOptions& Options) {
    if (Name == "--pin") return &Options.Pin;
    if (Name == "--json") return &Options.Json;
    if (Name == "-q" || Name == "--quiet") return &Options.Quiet;
    return nullptr;
}

} // namespace

TCheckCommand ParseCheckOptions(const std::vector<std::string>& Args, TCheckOptions& Options,
                                std::string& Error) {
    bool OptionsEnded = false;
    for (std::size_t I = 1; I < Args.size(); ++I) {
        std::string Arg = Args[I];
        if (OptionsEnded || Arg.empty() || Arg[0] != '-' || Arg == "-") {
            if (!Options.File.empty()) {
                Error = "more than one file named: " + Options.File + " and " + Arg;
                return TCheckCommand::UsageError;
            }
            Options.File = Arg;
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        if (Arg == "-h" || Arg == "--help") return TCheckCommand::Help;
        if (Arg == "-V" || Arg == "--version") return TCheckCommand::Version;
        std::string Value;
        bool Inline = false;
        const std::size_t Equals = Arg.find('=');
        if (Arg.compare(0, 2, "--") == 0 && Equals != std::string::npos) {
            Value = Arg.substr(Equals + 1);
            Arg.erase(Equals);
            Inline = true;
        } else if (Arg.size() > 2 && Arg[1] != '-') { // "-oFILE"
            Value = Arg.substr(2);
            Arg.erase(2);
            Inline = true;
        }
        if (bool* Flag = FlagOf(Arg, Options); Flag && !Inline) {
            *Flag = true;
        } else if (std::string* Target = ValueOf(Arg, Options)) {
            if (!Inline && I + 1 < Args.size()) {
                Value = Args[++I];
                Inline = true;
            }
            if (!Inline || Value.empty()) {
                Error = Arg + " wants a value";
                return TCheckCommand::UsageError;
            }
            *Target = Value;
        } else {
            Error = "unknown option: " + Args[I];
            return TCheckCommand::UsageError;
        }
    }
    if (!Options.Output.empty() && !Options.Pin) {
        Error = "--output writes the pinned file: it needs --pin";
        return TCheckCommand::UsageError;
    }
    return TCheckCommand::Check;
}
