/*
 * Parses setupcheck's command line into TCheckOptions. At most one operand names the file, and
 * help or version returns at once. Flags and value options are found through FlagOf and ValueOf.
 * After the walk, --output is refused unless --pin is also set.
 */
#include "tools/SetupCheckOptions.h"

#include "tools/CommandLine.h"

const char* const CheckHelp =
    "usage: setupcheck [OPTION]... [SETUP.INI]\n"
    "\n"
    "Reads SETUP.INI as the installer does (default: Setup.ini, found as the installer finds\n"
    "it, localized copies included), says how it reads it, lints it line by line and\n"
    "checks every row: a local file where the installer would look for it, a remote one by\n"
    "asking its server as the installer does.\n"
    "\n"
    "  -d, --dir DIR        the folder the installer would be started in: local sources and\n"
    "                       Setup.ini are looked up there (default: the folder of the\n"
    "                       SETUP.INI given, else the current folder)\n"
    "  -s, --system NAME    check only the rows of that system, such as \"Windows 7\"\n"
    "      --pin            download every remote source with the installer's downloader,\n"
    "                       check its #sha256= pin, and print the file with every pin added\n"
    "                       or corrected (nothing else changes); the report goes to standard\n"
    "                       error then\n"
    "  -o, --output FILE    with --pin: write the pinned file to FILE instead\n"
    "      --ca-certificate FILE  trust the certificates in FILE (PEM) besides the system's,\n"
    "                       for a private server (the installer trusts the system's alone)\n"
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
    // Value options are matched by the option's name, while FlagOf is given the argument's full
    // text.
    if (Name == "-d" || Name == "--dir") return &Options.Dir;
    if (Name == "-s" || Name == "--system") return &Options.System;
    if (Name == "-o" || Name == "--output") return &Options.Output;
    if (Name == "--ca-certificate") return &Options.CaCertificate;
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
    TArguments Walk(Args);
    TArgument A;
    while (Walk.Next(A)) {
        if (A.Operand) {
            // A second operand is refused rather than replacing the first, and the message names
            // both files.
            if (!Options.File.empty()) {
                Error = "more than one file named: " + Options.File + " and " + A.Value;
                return TCheckCommand::UsageError;
            }
            Options.File = A.Value;
            continue;
        }
        if (A.Text == "-h" || A.Text == "--help") return TCheckCommand::Help;
        if (A.Text == "-V" || A.Text == "--version") return TCheckCommand::Version;
        if (bool* Flag = FlagOf(A.Text, Options)) {
            *Flag = true;
        } else if (std::string* Target = ValueOf(A.Name, Options)) {
            // An empty value is refused just like a missing one, so -d "" cannot stand for the
            // current folder. A repeated option keeps its last value.
            if ((!A.Inline && !Walk.TakeValue(A)) || A.Value.empty()) {
                Error = A.Name + " wants a value";
                return TCheckCommand::UsageError;
            }
            *Target = A.Value;
        } else {
            Error = "unknown option: " + A.Text;
            return TCheckCommand::UsageError;
        }
    }
    // Checked after the walk, so --output and --pin may come in either order.
    if (!Options.Output.empty() && !Options.Pin) {
        Error = "--output writes the pinned file: it needs --pin";
        return TCheckCommand::UsageError;
    }
    return TCheckCommand::Check;
}
