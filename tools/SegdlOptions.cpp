/*
 * Turns segdl's command line into a TSegdlOptions and decides what to run: a download, the help
 * text, the version, or a usage error with its one-line message. ParseSegdlOptions walks the
 * arguments with TArguments. Operands become the URL and then the mirrors, and the four flags are
 * matched directly. Every option that takes a value is looked up in the ValueOptions table, whose
 * Take functions check the value and store it through a member pointer. After the walk the URL
 * must be present and the name may not be "-". A name that holds a folder is then split, so Dir
 * gets the folder and Name gets the bare file name.
 */
#include "tools/SegdlOptions.h"

#include <cstdint>
#include <functional>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/Text.h"
#include "tools/CommandLine.h"

// The ranges and defaults stated here match the bounds passed to Number in ValueOptions and the
// initial values in TSegdlOptions; a change to one has to be made in the other.
const char* const SegdlHelp =
    "usage: segdl [OPTION]... URL...\n"
    "\n"
    "Downloads URL (http:// or https://) in up to ten parallel byte ranges. Several URLs\n"
    "are mirrors of one file: with a pin (--sha256, or #sha256= on any of them) its ranges\n"
    "come from every mirror that serves it; without one from one mirror at a time, the\n"
    "next taking over (from the first byte) when the one in use fails for good.\n"
    "\n"
    "  -o, --output NAME        save as NAME (default: the name the server gives the file);\n"
    "                           NAME may hold a folder, which must exist; not - (the\n"
    "                           ranges are written into a file, which a pipe is not)\n"
    "  -d, --dir DIR            save into DIR, created when missing (default: the current\n"
    "                           folder)\n"
    "  -n, --parts N            number of ranges, 1 to 10 (default 5; files up to 100 KiB\n"
    "                           use one)\n"
    "  -t, --stall-timeout S    seconds without data after which a range is asked for\n"
    "                           again, 1 to 255 (default 10)\n"
    "      --connect-timeout S  seconds the first answer of the server may take, 1 to 3600\n"
    "                           (default 30)\n"
    "      --max-tries N        give up after N failed requests in a row of one range\n"
    "                           (default: no limit); the state stays for a later run\n"
    "  -U, --user-agent TEXT    send TEXT as the User-Agent\n"
    "      --restart            discard a saved state and start over\n"
    "  -N, --timestamping       fetch nothing when the file is already there with the\n"
    "                           size and the time (Last-Modified) the server gives; a saved\n"
    "                           file always gets the server's time\n"
    "      --proxy URL          use the HTTP proxy at URL (http://HOST:PORT) for every\n"
    "                           address; without it http_proxy, https_proxy and no_proxy\n"
    "                           (or their upper-case forms) are used\n"
    "      --ca-certificate FILE  trust the certificates in FILE (PEM) besides the\n"
    "                           system's for https://: a private server's own CA\n"
    "      --sha256 HEX         the file's SHA-256 (64 hex digits); a URL ending in\n"
    "                           #sha256=HEX says the same. The file is checked before it\n"
    "                           gets its name; a file already there with that SHA-256 is\n"
    "                           not fetched at all.\n"
    "  -q, --quiet              no progress line\n"
    "  -V, --version            show the version and exit\n"
    "  -h, --help               show this text and exit\n"
    "\n"
    "While it runs, NAME.~qmvt holds the data; after an interruption NAME.~qmvt2 holds the\n"
    "state, and the same command resumes where it stopped. Ctrl-C stops and saves the\n"
    "state, and segdl ends as the interrupt ends a program (so a shell loop stops too).\n"
    "The final path is printed on standard output; messages go to standard error.\n"
    "\n"
    "Exit codes:\n"
    "  0  the file is complete\n"
    "  1  incomplete: the message says why, and whether a run again resumes\n"
    "  2  usage: a bad option, a folder that cannot be made, a certificate file that\n"
    "     cannot be read\n"
    "  3  the server did not offer the file, or refused a range of it for good during\n"
    "     the run (the reason is shown; the state stays for a later run)\n"
    "  4  the file's SHA-256 is not the expected one (nothing is kept)\n"
    "  130 (Windows) or the signal: stopped by Ctrl-C or a signal; the state stays\n";

namespace {

// The text is parsed into 64 bits first, so a value beyond int's range fails the bounds check
// instead of being cut down. Value is written only on success, so "11" for 1..10 fails and Parts
// keeps its default of 5.
bool ParseNumber(const std::string& Text, int Low, int High, int& Value) {
    std::int64_t V = 0;
    if (!ParseInt(Text, V) || V < Low || V > High) return false;
    Value = static_cast<int>(V);
    return true;
}

// One option that takes a value: how it is spelt and what it does with the value; an
// empty answer accepts the value, anything else is the complaint about it.
struct TValueOption {
    const char* Short; // "" when there is no short form
    const char* Long;
    // Receives the raw value and the options to store into; ParseSegdlOptions puts the option's
    // long name in front of any complaint it returns.
    std::function<std::string(const std::string&, TSegdlOptions&)> Take;
};

std::function<std::string(const std::string&, TSegdlOptions&)> Number(int TSegdlOptions::*Field,
                                                                      int Low, int High) {
    return [Field, Low, High](const std::string& V, TSegdlOptions& O) {
        if (ParseNumber(V, Low, High, O.*Field)) return std::string();
        return "not a number from " + std::to_string(Low) + " to " + std::to_string(High) + ": " +
               V;
    };
}

// Builds a Take that refuses an empty value with Complaint and otherwise stores the value exactly
// as given, so an empty value can never clear a field.
std::function<std::string(const std::string&, TSegdlOptions&)>
Text(std::string TSegdlOptions::*Field, const char* Complaint) {
    return [Field, Complaint](const std::string& V, TSegdlOptions& O) {
        if (V.empty()) return std::string(Complaint);
        O.*Field = V;
        return std::string();
    };
}

const std::vector<TValueOption>& ValueOptions() {
    // Built once, on the first call, as a function-local static. --sha256 has its own Take:
    // IsSha256Hex decides what counts, and an accepted value is stored as typed.
    static const std::vector<TValueOption> Table = {
        {"-o", "--output", Text(&TSegdlOptions::Name, "an empty file name")},
        {"-d", "--dir", Text(&TSegdlOptions::Dir, "an empty folder name")},
        {"-n", "--parts", Number(&TSegdlOptions::Parts, 1, 10)},
        {"-t", "--stall-timeout", Number(&TSegdlOptions::StallTimeout, 1, 255)},
        {"", "--connect-timeout", Number(&TSegdlOptions::ConnectTimeout, 1, 3600)},
        {"", "--max-tries", Number(&TSegdlOptions::MaxTries, 1, 1000000)},
        {"-U", "--user-agent", Text(&TSegdlOptions::UserAgent, "an empty text")},
        {"", "--proxy", Text(&TSegdlOptions::Proxy, "an empty address")},
        {"", "--ca-certificate", Text(&TSegdlOptions::CaCertificate, "an empty file name")},
        {"", "--sha256",
         [](const std::string& V, TSegdlOptions& O) {
             if (!IsSha256Hex(V)) return "not 64 hex digits: " + V;
             O.Sha256 = V;
             return std::string();
         }},
    };
    return Table;
}

const TValueOption* FindValueOption(const std::string& Name) {
    for (const TValueOption& Option : ValueOptions())
        if (Name == Option.Long || (Option.Short[0] && Name == Option.Short)) return &Option;
    return nullptr;
}

// A name that holds a folder: the folder must exist, as with every peer's -o; then it
// becomes the folder to save into.
std::string SplitOutputFolder(TSegdlOptions& O) {
    // Without a folder part, Name is a bare file name and both fields stay as they are.
    const std::string Folder = ExtractFilePath(O.Name);
    if (Folder.empty()) return std::string();
    const std::string Name = ExtractFileName(O.Name);
    if (Name.empty()) return "--output: not a file name: " + O.Name;
    // A folder in Name is looked up under --dir when both are given: -d out -o sub/f.bin requires
    // the folder sub inside out and then saves f.bin there.
    const std::string Full = O.Dir.empty() ? Folder : IncludeTrailingPathDelimiter(O.Dir) + Folder;
    if (!DirectoryExists(Full))
        return "--output: the folder " + Full.substr(0, Full.size() - 1) + " does not exist";
    // Both fields are rewritten in place, so later code sees the folder as if -d had named it and
    // sees Name with no folder.
    O.Dir = Full;
    O.Name = Name;
    return std::string();
}

} // namespace

// Returns at the first help or version flag, even when a bad option follows it, and at the first
// bad option, even when help follows it. O keeps whatever the earlier arguments set.
TSegdlCommand ParseSegdlOptions(const std::vector<std::string>& Args, TSegdlOptions& O,
                                std::string& Error) {
    TArguments Walk(Args);
    TArgument A;
    while (Walk.Next(A)) {
        // The first operand is the URL; each later one is appended to Mirrors in command-line
        // order.
        if (A.Operand) {
            if (O.URL.empty())
                O.URL = A.Value;
            else
                O.Mirrors.push_back(A.Value);
            continue;
        }
        if (A.Text == "-h" || A.Text == "--help") return TSegdlCommand::Help;
        if (A.Text == "-V" || A.Text == "--version") return TSegdlCommand::Version;
        if (A.Text == "-q" || A.Text == "--quiet") {
            O.Quiet = true;
            continue;
        }
        if (A.Text == "--restart") {
            O.Restart = true;
            continue;
        }
        if (A.Text == "-N" || A.Text == "--timestamping") {
            O.Timestamping = true;
            continue;
        }
        const TValueOption* Option = FindValueOption(A.Name);
        if (!Option) {
            // A long option is reported by A.Name, anything else by the whole text as typed.
            Error = "unknown option " + (A.Text.compare(0, 2, "--") == 0 ? A.Name : A.Text);
            return TSegdlCommand::UsageError;
        }
        // A value attached to the option is used as it is; otherwise the next argument is taken,
        // and the option fails when there is none.
        if (!A.Inline && !Walk.TakeValue(A)) {
            Error = A.Name + ": a value is missing";
            return TSegdlCommand::UsageError;
        }
        const std::string Complaint = Option->Take(A.Value, O);
        if (!Complaint.empty()) {
            // The complaint always carries the long name, even when the short form was typed: -n 0
            // gives "--parts: not a number from 1 to 10: 0".
            Error = std::string(Option->Long) + ": " + Complaint;
            return TSegdlCommand::UsageError;
        }
    }
    // Checked only after the walk, so -h and -V work without any address.
    if (O.URL.empty()) {
        Error = "no address given (segdl --help tells how)";
        return TSegdlCommand::UsageError;
    }
    // The ranges are written at their places in a file, which a pipe cannot take.
    if (O.Name == "-") {
        Error = "--output: a segmented download cannot go to standard output; name a file";
        return TSegdlCommand::UsageError;
    }
    // Only a non-empty name is split. A complaint from SplitOutputFolder becomes the usage error,
    // and an empty Error lets the download go ahead.
    Error = O.Name.empty() ? std::string() : SplitOutputFolder(O);
    return Error.empty() ? TSegdlCommand::Download : TSegdlCommand::UsageError;
}
