/*
 * Checks the rows of a Setup.ini, one at a time: local rows against this file system, remote rows
 * against the answers their addresses got. A remote row first passes RemoteRowNeedsProbe, which
 * fails it on a bad source or pin and otherwise says its addresses should be asked. Then
 * CheckRemoteRow takes the answers in address order and fills the row from the first one that
 * serves the file. Each check sets the row's Status, Note, Size and Facts for the table, and adds
 * findings to Check under the row's line and label. Fail marks the row failed; Note only adds a
 * finding.
 */
#include "tools/RowChecks.h"

#include "app/SetupRunner.h"
#include "download/Sha256Pin.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The prefix of every finding: section "Windows XP" and name "App" give [Windows XP] "App": and
// then the text.
std::string RowLabel(const TCheckRow& Row) {
    return "[" + Row.Section + "] \"" + Row.Name + "\": ";
}

// The same text goes into the row's note and into an Error finding, and the status word goes to
// the table.
void Fail(TCheckRow& Row, TIniCheck& Check, const std::string& Status, const std::string& Text) {
    Row.Status = Status;
    Row.Failed = true;
    Row.Note = Text;
    Check.Add(TSeverity::Error, Row.Line, RowLabel(Row) + Text);
}

// Only a finding: the row's status and Failed flag stay as they are.
void Note(TCheckRow& Row, TIniCheck& Check, const std::string& Text) {
    Check.Add(TSeverity::Note, Row.Line, RowLabel(Row) + Text);
}

// "C:\..." or "\\server\...": a place on some Windows machine, not in this file system.
bool IsWindowsAbsolute(const std::string& Path) {
    // "D:\setup.exe" has a colon as its second character and "\\srv\share\x" starts with two
    // backslashes, so both count; "setup.exe" does not.
    return (Path.size() >= 2 && Path[1] == ':') || Path.compare(0, 2, "\\\\") == 0;
}

// The table's status for a request that got no answer: why, in a word or two.
std::string UnansweredStatus(TFailureKind Kind) {
    // Both certificate kinds share one word; any kind not listed, None included, reads "failed".
    switch (Kind) {
    case TFailureKind::CannotConnect:
        return "no connection";
    case TFailureKind::HostNotFound:
        return "unknown host";
    case TFailureKind::NoAnswer:
        return "no answer";
    case TFailureKind::Certificate:
    case TFailureKind::CertificateDate:
        return "certificate";
    case TFailureKind::SecureChannel:
        return "TLS failed";
    case TFailureKind::Proxy:
        return "proxy";
    case TFailureKind::BadAddress:
        return "bad address";
    case TFailureKind::BadAnswer:
        return "bad answer";
    default:
        return "failed";
    }
}

// Where the runner finds msiexec.exe. On another system a Windows row's package still goes
// to the Windows Installer.
std::string SystemDirFor(const TCheckRow& Row) {
    // The placeholder is used only when no system folder is found and the row belongs to a Windows
    // section; otherwise the found folder, or the empty one, goes through.
    const std::string SystemDir = GetSystemDir();
    if (SystemDir.empty() && Row.WindowsRow) return "%SystemRoot%\\System32\\";
    return SystemDir;
}

// Systems without TLS 1.2 in the system itself (the program refuses anything older), and
// one that has it only with an update.
const char* const NoTls12Sections[] = {"Windows 2000", "Windows XP", "Windows Server 2003",
                                       "Windows Server 2003 R2", "Windows Vista"};
const char* const Tls12ByUpdateSection = "Windows Server 2008";

void CheckOldSystemTls(TCheckRow& Row, TIniCheck& Check) {
    bool Https = false;
    for (const std::string& Address : Row.Sources.Addresses)
        Https = Https || StartsWithText(Address, "https://");
    if (!Https) return;
    const std::string Advice =
        ": serve it over http:// with a #sha256= pin instead (setupcheck --pin adds one), which "
        "keeps the file from being changed on the way";
    for (const char* Section : NoTls12Sections)
        if (SameTextAscii(Row.Section, Section)) {
            Check.Add(TSeverity::Error, Row.Line,
                      RowLabel(Row) + Section +
                          " has no TLS 1.2, so an https:// download always fails there" + Advice);
            return;
        }
    if (SameTextAscii(Row.Section, Tls12ByUpdateSection))
        Note(Row, Check,
             std::string(Tls12ByUpdateSection) +
                 " has TLS 1.2 only with an update, without which an https:// download fails" +
                 Advice);
}

std::string TlsName(int Version) {
    // Called only with a nonzero version, so anything other than 13 is named TLS 1.2.
    return Version == 13 ? "TLS 1.3" : "TLS 1.2";
}

// A 206 means the server served the range; a 200 means it sent the whole file and ignored the
// Range header. Any other case is reported as unknown.
void CheckRanges(TCheckRow& Row, const TRemoteAnswer& A, TIniCheck& Check) {
    if (A.RangeStatus == 206) {
        Row.Facts.push_back({"ranges", "served (206 to bytes=0-0, " + A.ContentRange + ")"});
        return;
    }
    if (A.RangeStatus == 200) {
        Row.Facts.push_back({"ranges", "not served (200 to bytes=0-0)"});
        Note(Row, Check,
             "the server does not serve ranges: the file comes over one connection, and a "
             "broken download starts over");
        return;
    }
    // A status of 416 reads "status 416"; a status of 0 means no answer came, so the request's
    // error text is shown.
    const std::string What = A.RangeStatus ? "status " + IntToStr(A.RangeStatus) : A.RangeError;
    Row.Facts.push_back({"ranges", "unknown: " + What});
    Note(Row, Check, "a one-byte range of the file was answered with " + What);
}

void CheckValidators(TCheckRow& Row, const TRemoteAnswer& A, TIniCheck& Check) {
    if (!A.Info.ETag.empty()) Row.Facts.push_back({"ETag", A.Info.ETag});
    if (!A.Info.LastModified.empty()) Row.Facts.push_back({"Last-Modified", A.Info.LastModified});
    // The note comes only when both validators are missing; either one alone is enough.
    if (A.Info.ETag.empty() && A.Info.LastModified.empty())
        Note(Row, Check,
             "no ETag or Last-Modified: a resumed download cannot tell whether the file "
             "changed meanwhile");
}

void CheckAddresses(TCheckRow& Row, const std::string& Address, const TRemoteAnswer& A,
                    TIniCheck& Check) {
    const std::string& Final = A.Info.RealURL;
    // The final address is a fact only when redirects changed it.
    if (Final != Address) Row.Facts.push_back({"final address", Final});
    if (StartsWithText(Address, "http://") && StartsWithText(Final, "https://"))
        Note(Row, Check,
             "http:// redirects to " + Final +
                 ": writing that address saves a request and keeps the first one private");
    if (StartsWithText(Final, "https://") && A.TlsVersion)
        Row.Facts.push_back({"TLS", TlsName(A.TlsVersion) + ", certificate verified"});
}

// The comparison ignores ASCII case, so "SETUP.EXE" ends with ".exe".
bool EndsWithText(const std::string& Text, const std::string& Suffix) {
    return Text.size() >= Suffix.size() &&
           SameTextAscii(Text.substr(Text.size() - Suffix.size()), Suffix);
}

// Where the saved name came from, and a name that Windows would not take for an installer.
void CheckSaveName(TCheckRow& Row, const TRemoteAnswer& A, const std::string& SaveName,
                   TIniCheck& Check) {
    Row.Facts.push_back({"name from", A.Info.NameFromDisposition
                                          ? "the server's Content-Disposition"
                                          : "the address's last segment"});
    // Only Windows rows get the warning: "setup.zip" on a Windows row is noted, and the same name
    // elsewhere is not.
    if (!Row.WindowsRow || EndsWithText(SaveName, ".exe") || EndsWithText(SaveName, ".msi")) return;
    Note(Row, Check,
         "the file is saved as " + SaveName +
             ", which ends neither in .exe nor in .msi: the installer starts it as a program, "
             "so a package under that name misses msiexec");
}

// What a failed request says in the table's status column, and why.
std::string FailedStatus(const TRemoteAnswer& A) {
    // Stopping wins over any answer; an answered request shows its number, such as "404", and an
    // unanswered one shows the kind of failure.
    if (A.Interrupted) return "stopped";
    return A.Answered ? IntToStr(A.Info.Status) : UnansweredStatus(A.Kind);
}

std::string FailureText(const TRemoteAnswer& A) {
    if (A.Interrupted) return "stopped before the server answered";
    // The probe's own error text is preferred; without one, the status stands in.
    return A.ProbeError.empty() ? "the server answered " + IntToStr(A.Info.Status) : A.ProbeError;
}

bool Serves(const TRemoteAnswer& A) {
    return !A.Interrupted && A.Answered && A.Info.Status == 200;
}

// The row as the address that serves it shows it.
void CheckServingAddress(TCheckRow& Row, const std::string& Address, const TRemoteAnswer& A,
                         TIniCheck& Check) {
    // Everything the table shows for a served row comes from this one address's answer, and the
    // facts appear in the order they are pushed.
    Row.Serving = Address;
    Row.Status = "200";
    Row.Size = A.Info.FileSize;
    const std::string SaveName = SaveNameOf(A.Info.DocName);
    Row.Note = "saved as " + SaveName;
    Row.Facts.push_back({"saved as", SaveName});
    CheckSaveName(Row, A, SaveName, Check);
    Row.Facts.push_back(
        {"command",
         SetupCommandFor(ExpandFileName(SaveName), Row.Switches, SystemDirFor(Row)).CommandLine});
    CheckAddresses(Row, Address, A, Check);
    // A negative size means there was no Content-Length.
    if (A.Info.FileSize < 0)
        Note(Row, Check,
             "the server gives no Content-Length: the file comes over one connection, without "
             "resume");
    CheckRanges(Row, A, Check);
    CheckValidators(Row, A, Check);
    if (StartsWithText(A.ContentType, "text/html"))
        Note(Row, Check, "the server calls the file text/html: an error page, not an installer?");
}

// One fact per address of a row with mirrors, and a finding for each one that would not
// serve parts of the file: it failed, its size differs from the serving one's, or it serves
// no ranges.
void CheckMirrors(TCheckRow& Row, const std::vector<std::string>& Addresses,
                  const std::vector<const TRemoteAnswer*>& Answers, std::size_t Serving,
                  TIniCheck& Check) {
    // Serving equals Addresses.size() when no address served. Then failed addresses get only their
    // facts, because the row's own Fail has already reported the failure.
    const std::string Count = IntToStr(static_cast<long long>(Addresses.size()));
    for (std::size_t I = 0; I < Addresses.size(); ++I) {
        const TRemoteAnswer& A = *Answers[I];
        const std::string Which = "address " + IntToStr(static_cast<long long>(I + 1));
        const std::string Label = Which + " of " + Count + " (" + Addresses[I] + ")";
        if (!Serves(A)) {
            Row.Facts.push_back({Which, Addresses[I] + ": " + FailedStatus(A)});
            if (I != Serving && Serving < Addresses.size())
                Check.Add(TSeverity::Error, Row.Line,
                          RowLabel(Row) + Label + " failed: " + FailureText(A) +
                              "; the other addresses serve the file");
            continue;
        }
        std::string Fact =
            Addresses[I] + ": 200, " +
            (A.Info.FileSize < 0 ? std::string("no size") : IntToStr(A.Info.FileSize) + " bytes");
        // A serving address never comes before Serving, the first one to serve, so
        // Answers[Serving] is always valid here.
        const TRemoteAnswer& First = *Answers[Serving];
        // If address 1 serves 1200 bytes and address 2 serves 1000, address 2 gets an Error, and
        // its fact still shows its own size.
        if (I != Serving && A.Info.FileSize != First.Info.FileSize)
            Check.Add(TSeverity::Error, Row.Line,
                      RowLabel(Row) + Label + " serves " + IntToStr(A.Info.FileSize) +
                          " bytes, address " + IntToStr(static_cast<long long>(Serving + 1)) +
                          " serves " + IntToStr(First.Info.FileSize) +
                          ": another file, from which the download takes no parts");
        // The serving address gets the fact but no note, since CheckRanges has already noted its
        // missing ranges.
        if (A.RangeStatus != 206) {
            Fact += ", no ranges";
            if (I != Serving)
                Note(Row, Check, Label + " serves no ranges: the download takes no parts from it");
        }
        Row.Facts.push_back({Which, Fact});
    }
}

} // namespace

// Drops any "#sha256=" pin and keeps only the address part of the source.
std::string AddressOf(const std::string& Source) {
    std::string Address, Hex;
    SplitSha256Pin(Source, Address, Hex);
    return Address;
}

// "ftp://…", "file:///…": an address of a kind the installer does not download, which it
// takes for a local path.
bool HasOtherScheme(const std::string& Source) {
    const std::size_t Colon = Source.find("://");
    if (Colon == std::string::npos || Colon < 2) return false; // "C://" is a drive
    for (std::size_t I = 0; I < Colon; ++I) {
        const char C = Source[I];
        const bool Letter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
        if (!Letter && !(I > 0 && ((C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.')))
            return false;
    }
    return true;
}

void CheckLocalRow(TCheckRow& Row, TIniCheck& Check) {
    // An empty source gets its status and is marked failed without a finding of its own.
    if (Row.Source.empty()) {
        Row.Status = "empty";
        Row.Failed = true;
        return; // the lint has said so
    }
    if (HasOtherScheme(Row.Source))
        return Fail(Row, Check, "not http",
                    "only http:// and https:// addresses are downloaded; the installer takes " +
                        Row.Source.substr(0, Row.Source.find("://") + 3) +
                        " for a local file and finds none");
    std::string Path = Row.Source;
    // This covers a Windows row checked where "/" separates folders; on Windows the path is used
    // as written.
    if (Row.WindowsRow && PathDelimiter() == '/') {
        // A Windows row checked on another system: "\" separates its folders.
        if (IsWindowsAbsolute(Path)) {
            Row.Status = "unchecked";
            Row.Note = "an absolute Windows path";
            Note(Row, Check, "an absolute Windows path, which only Windows can check");
            return;
        }
        // "sub\setup.exe" becomes "sub/setup.exe", so the path can be checked here.
        for (char& C : Path)
            if (C == '\\') C = '/';
    }
    const std::string Full = ExpandFileName(Path);
    Row.Facts.push_back({"path", Full});
    // A folder gets its own status before the file test, so the table does not report it as
    // missing.
    if (DirectoryExists(Full)) return Fail(Row, Check, "folder", "a folder, not a file: " + Full);
    if (!FileExists(Full)) return Fail(Row, Check, "missing", "not found: " + Full);
    Row.Status = "ok";
    Row.Size = FileSizeOf(Full);
    const TSetupCommand Command = SetupCommandFor(Full, Row.Switches, SystemDirFor(Row));
    // An empty Program means no program was found to run the file, which here is the Windows
    // Installer for a package.
    if (Command.Program.empty())
        return Fail(Row, Check, "no msiexec",
                    "a package (.msi) needs the Windows Installer, which this system lacks");
    Row.Note = Command.CommandLine;
    Row.Facts.push_back({"command", Command.CommandLine});
}

bool RemoteRowNeedsProbe(TCheckRow& Row, TIniCheck& Check) {
    // A false result means the row has already failed and no server is asked; true means its
    // addresses should be probed.
    if (!Row.Sources.Fault.empty()) {
        Fail(Row, Check, "bad source",
             Row.Sources.Fault + ": the installer fails the row without asking any server");
        return false;
    }
    CheckOldSystemTls(Row, Check);
    std::vector<std::string> Addresses;
    std::string Pin, Why;
    // A pin that cannot be taken fails the row the same way a bad source does; a row with no pin
    // only gets a note.
    if (!TakeSha256Pins(Row.Sources.Addresses, std::string(), Addresses, Pin, Why)) {
        Fail(Row, Check, "bad pin",
             Why + ": the installer fails the row without asking any server");
        return false;
    }
    if (Pin.empty())
        Note(Row, Check, "no #sha256= pin (setupcheck --pin adds one)");
    else
        Row.Facts.push_back({"pin", Pin});
    return true;
}

void CheckRemoteRow(TCheckRow& Row, const std::vector<const TRemoteAnswer*>& Answers,
                    TIniCheck& Check) {
    std::vector<std::string> Addresses;
    for (const std::string& Address : Row.Sources.Addresses)
        Addresses.push_back(AddressOf(Address));
    // Answers run parallel to the row's addresses and must hold at least one entry, since the
    // failure below reads Answers[0]. Serving is the first address whose answer served the file.
    std::size_t Serving = 0;
    while (Serving < Answers.size() && !Serves(*Answers[Serving]))
        ++Serving;
    if (Serving < Answers.size())
        CheckServingAddress(Row, Addresses[Serving], *Answers[Serving], Check);
    else
        Fail(Row, Check, FailedStatus(*Answers[0]), FailureText(*Answers[0]));
    // Mirrors are checked only when there is more than one address, and this runs whether or not
    // one of them served.
    if (Answers.size() > 1) CheckMirrors(Row, Addresses, Answers, Serving, Check);
}
