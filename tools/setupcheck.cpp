// setupcheck: the check of a Setup.ini before it ships, and its pins. `setupcheck --help`
// tells its options and exit codes.

#include <map>
#include <string>
#include <vector>

#include "app/SetupIni.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/LocaleFile.h"
#include "platform/ProxySettings.h"
#include "platform/SequentialFile.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"
#include "platform/Tls.h"
#include "tools/CheckReport.h"
#include "tools/PinCheck.h"
#include "tools/RemoteProbes.h"
#include "tools/RowChecks.h"
#include "tools/SetupCheckOptions.h"

namespace {

// A few servers asked at a time: enough for a file of many rows to be checked in seconds,
// few enough not to look like a flood to one server.
constexpr unsigned ParallelProbes = 4;
// The installer's probe gives up after this many seconds; so does the check.
constexpr unsigned ProbeDeadline = 30;

int Complain(const std::string& Text, TCheckExit Code) {
    WriteText(TStdStream::Err, "setupcheck: " + Text + "\n");
    return Code;
}

// The system's name as the table spells it; empty when the table has no such system.
std::string TableName(const std::string& Name) {
    for (const std::string& System : KnownOSNames())
        if (SameTextAscii(System, Name)) return System;
    return std::string();
}

std::string KnownNames() {
    std::string Names;
    for (const std::string& System : KnownOSNames())
        Names += (Names.empty() ? "\"" : ", \"") + System + "\"";
    return Names;
}

// The progress line on standard error, drawn over itself; only on a terminal.
class TProgressLine {
public:
    explicit TProgressLine(bool Show) : FShow(Show) {}
    void Show(const std::string& Text) {
        if (FShow) WriteText(TStdStream::Err, "\r" + Text.substr(0, 79) + "\x1b[K");
    }
    // Blanked rather than erased by an escape sequence: older Windows consoles print those.
    void Clear() {
        if (FShow) WriteText(TStdStream::Err, "\r" + std::string(79, ' ') + "\r");
    }

private:
    bool FShow;
};

// Only the sections of --system stay; false when none serves it.
bool KeepSystem(TIniCheck& Check, const std::string& System) {
    std::vector<TCheckSection> Kept;
    for (const TCheckSection& S : Check.Sections)
        if (SameTextAscii(S.Name, System)) Kept.push_back(S);
    Check.Sections = Kept;
    if (!Kept.empty() && !Kept[0].Rows.empty()) return true;
    Check.Add(TSeverity::Error, Kept.empty() ? 0 : Kept[0].Line,
              "no row for " + System + ": there the installer shows the empty-list box");
    return false;
}

std::vector<std::size_t> RowsToCheck(const TIniCheck& Check) {
    std::vector<std::size_t> Rows;
    for (const TCheckSection& S : Check.Sections)
        Rows.insert(Rows.end(), S.Rows.begin(), S.Rows.end());
    return Rows;
}

// Every address of every remote row asked about, each address once however many rows name
// it (with or without a pin).
void CheckRemoteRows(TIniCheck& Check, const std::vector<std::size_t>& Rows,
                     TProgressLine& Progress) {
    std::vector<std::string> Addresses;
    std::map<std::string, std::size_t> Index;
    std::vector<std::size_t> Asked;
    for (std::size_t I : Rows) {
        TCheckRow& Row = Check.Rows[I];
        if (!Row.Remote || !RemoteRowNeedsProbe(Row, Check)) continue;
        for (const std::string& Address : Row.Sources.Addresses)
            if (Index.emplace(AddressOf(Address), Addresses.size()).second)
                Addresses.push_back(Address);
        Asked.push_back(I);
    }
    if (Addresses.empty()) return;
    TRemoteProbes Probes(Addresses, ParallelProbes, ProbeDeadline, SystemProxySettings(),
                         Check.Config.Agent);
    Probes.OnProgress = [&](std::size_t Done, std::size_t Count) {
        Progress.Show("asking the servers: " + IntToStr(static_cast<long long>(Done)) + " of " +
                      IntToStr(static_cast<long long>(Count)));
    };
    OnInterrupt([&] { Probes.Stop(); });
    Progress.Show("asking the servers: 0 of " + IntToStr(static_cast<long long>(Addresses.size())));
    Probes.Run();
    OnInterrupt([] {});
    Progress.Clear();
    for (std::size_t I : Asked) {
        TCheckRow& Row = Check.Rows[I];
        std::vector<const TRemoteAnswer*> Answers;
        for (const std::string& Address : Row.Sources.Addresses)
            Answers.push_back(&Probes.Answer(Index[AddressOf(Address)]));
        CheckRemoteRow(Row, Answers, Check);
    }
}

// Written beside the target first and then moved over it: a full disk never leaves the old
// file (often the Setup.ini itself) cut short or gone.
bool WriteWhole(const std::string& Path, const std::string& Bytes, std::string& Error) {
    const std::string NewName = Path + ".new";
    TSequentialFile File;
    if (File.Create(NewName) && File.Write(Bytes.data(), Bytes.size()) && File.Flush() &&
        File.Close() && RenameFileReplacing(NewName, Path))
        return true;
    Error = LastFileErrorText("write", Path);
    File.Close();
    RemoveRegularFile(NewName);
    return false;
}

// Where the check looks and writes, every path made absolute before the installer's folder
// is entered.
struct TPlaces {
    std::string Dir;      // the installer's folder
    std::string FileName; // the Setup.ini read
    std::string Shown;    // its name in the findings: as given, or as found in Dir
    std::string Output;   // where -o writes; empty: standard output
    std::string System;   // as the table spells it; empty: every system
};

// 0 when the places are found, else the exit code after the complaint.
int FindPlaces(const TCheckOptions& Options, TPlaces& Places) {
    Places.Dir = GetCurrentDir();
    if (!Options.File.empty()) Places.FileName = ExpandFileName(Options.File);
    if (!Options.Output.empty()) Places.Output = ExpandFileName(Options.Output);
    // A pack is checked where it lies: the installer would be started beside its Setup.ini.
    std::string Dir = Options.Dir;
    if (Dir.empty() && !Options.File.empty() && DirectoryExists(ExtractFilePath(Places.FileName))) {
        Dir = ExtractFilePath(Places.FileName);
        // The folder's name, as the report shows it; a root ("/", "C:\") keeps its delimiter.
        if (Dir.size() > 1 && Dir[Dir.size() - 2] != ':') Dir.pop_back();
    }
    if (!Dir.empty()) {
        Places.Dir = ExpandFileName(Dir);
        if (!DirectoryExists(Places.Dir) || !SetCurrentDir(Places.Dir))
            return Complain("not a folder that can be entered: " + Dir, checkUsage);
    }
    if (!Options.CaCertificate.empty() && !TlsTrustExtraCertificates(Options.CaCertificate))
        return Complain("no certificate can be read from " + Options.CaCertificate, checkUsage);
    Places.System = Options.System.empty() ? "" : TableName(Options.System);
    if (!Options.System.empty() && Places.System.empty())
        return Complain("no system is called \"" + Options.System + "\"; the names are " +
                            KnownNames(),
                        checkUsage);
    // The installer's own lookup, localized copies first.
    if (Places.FileName.empty()) Places.FileName = GetLocaleFile("Setup.ini");
    Places.Shown = Options.File;
    if (Places.Shown.empty()) {
        const std::string Folder = IncludeTrailingPathDelimiter(Places.Dir);
        Places.Shown = Places.FileName.compare(0, Folder.size(), Folder) == 0
                           ? Places.FileName.substr(Folder.size())
                           : Places.FileName;
    }
    return 0;
}

// --pin: the pinned file to -o's file or to standard output; false when the report must
// go to standard error, since the file took standard output.
bool WritePinned(const std::string& Bytes, const TPlaces& Places, TIniCheck& Result,
                 const std::vector<std::size_t>& Rows, TProgressLine& Progress) {
    const std::string Pinned = PinRemoteRows(Bytes, Result, Rows, SystemProxySettings(),
                                             [&](const std::string& Text) { Progress.Show(Text); });
    Progress.Clear();
    if (Places.Output.empty()) {
        WriteBytes(TStdStream::Out, Pinned);
        return false;
    }
    std::string Error;
    if (!WriteWhole(Places.Output, Pinned, Error)) Result.Add(TSeverity::Error, 0, Error);
    return true;
}

int Check(const TCheckOptions& Options) {
    TPlaces Places;
    if (const int Code = FindPlaces(Options, Places)) return Code;
    std::string Bytes;
    if (!ReadFileBytes(Places.FileName, Bytes)) {
        if (!Options.File.empty())
            return Complain(LastFileErrorText("read", Places.FileName), checkUsage);
        return Complain("no Setup.ini in " + Places.Dir +
                            " (the installer would say 找不到 Setup.ini。)",
                        checkErrors);
    }

    TIniCheck Result = ReadSetupIni(TSetupIni(Places.FileName, Bytes), KnownOSNames());
    if (!Places.System.empty()) KeepSystem(Result, Places.System);
    const std::vector<std::size_t> Rows = RowsToCheck(Result);
    for (std::size_t I : Rows)
        if (!Result.Rows[I].Remote) CheckLocalRow(Result.Rows[I], Result);
    TProgressLine Progress(!Options.Quiet && IsTerminal(TStdStream::Err));
    CheckRemoteRows(Result, Rows, Progress);
    const bool ReportOnStdout = !Options.Pin || WritePinned(Bytes, Places, Result, Rows, Progress);
    const TCheckedFile File{Places.FileName, Places.Shown, Places.Dir, &Result};
    WriteText(ReportOnStdout ? TStdStream::Out : TStdStream::Err,
              Options.Json ? JsonReport(File) : TextReport(File));
    return ErrorCount(Result) ? checkErrors : checkPassed;
}

} // namespace

int main(int argc, char** argv) {
    TCheckOptions Options;
    std::string Error;
    switch (ParseCheckOptions(ProgramArguments(argc, argv), Options, Error)) {
    case TCheckCommand::Help:
        WriteText(TStdStream::Out, CheckHelp);
        return checkPassed;
    case TCheckCommand::Version:
        WriteText(TStdStream::Out, std::string("setupcheck ") + SETUPCHECK_VERSION + "\n");
        return checkPassed;
    case TCheckCommand::UsageError:
        return Complain(Error + " (setupcheck --help tells the options)", checkUsage);
    case TCheckCommand::Check:
        break;
    }
    return Check(Options);
}
