// segdl: the segmented downloader on the command line.
//
//   segdl [-n PARTS] [-o DIR] [-O NAME] [-t TICKS] [-q] [--ca-certificate FILE] URL
//
// Exit codes: 0 the file is complete, 1 incomplete (its state is saved: run the same
// command again to resume), 2 usage, a folder that cannot be made or a certificate file
// that cannot be read, 3 the server did not offer the file.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/HttpDownload.h"
#include "platform/Application.h"
#include "platform/Console.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Tls.h"

namespace {

const char* const Usage =
    "usage: segdl [-n PARTS] [-o DIR] [-O NAME] [-t TICKS] [-q] [--ca-certificate FILE] URL\n"
    "\n"
    "Downloads URL (http:// or https://) in up to ten parallel byte ranges into DIR.\n"
    "\n"
    "  -n PARTS  number of ranges, 1 to 10 (default 5; files up to 100 KiB use one)\n"
    "  -o DIR    folder to save into, created when missing (default: the current folder)\n"
    "  -O NAME   file name (default: the name the server gives the document)\n"
    "  -t TICKS  seconds without data after which a range is asked for again (default 10)\n"
    "  -q        no progress line\n"
    "  --ca-certificate FILE  trust the certificates in FILE (PEM) besides the system's\n"
    "            for https://: a private server's own CA\n"
    "\n"
    "While it runs, NAME.~qmvt holds the data and, after an interruption, NAME.~qmvt2 the\n"
    "state: the same command resumes where it stopped. Ctrl-C stops and saves the state.\n"
    "The final path is printed on standard output.\n"
    "\n"
    "Exit codes: 0 complete, 1 incomplete (run again to resume), 2 usage, a folder that\n"
    "cannot be made or a certificate file that cannot be read, 3 the server did not offer the file (the reason is shown: its HTTP\n"
    "status, or why no answer came, e.g. a certificate that is not trusted).\n";

struct TOptions {
    int Parts = 5;
    std::string Dir;
    std::string Name;
    int Ticks = 10;
    bool Quiet = false;
    std::string CaCertificate;
    std::string URL;
};

bool ParseNumber(const std::string& Text, int Low, int High, int& Value) {
    char* End = nullptr;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (Text.empty() || *End != '\0' || V < Low || V > High) return false;
    Value = static_cast<int>(V);
    return true;
}

// Returns 0 when the options are complete, 2 after a usage error, -1 after --help.
int ParseOptions(const std::vector<std::string>& Args, TOptions& Options) {
    for (std::size_t I = 1; I < Args.size(); ++I) {
        const std::string& A = Args[I];
        if (A == "-h" || A == "--help") return -1;
        if (A == "-q") {
            Options.Quiet = true;
            continue;
        }
        if (A == "--ca-certificate") {
            if (I + 1 >= Args.size() || Args[I + 1].empty()) return 2;
            Options.CaCertificate = Args[++I];
            continue;
        }
        if (A == "-n" || A == "-o" || A == "-O" || A == "-t") {
            if (I + 1 >= Args.size()) return 2;
            const std::string& V = Args[++I];
            if ((A == "-n" && !ParseNumber(V, 1, 10, Options.Parts)) ||
                (A == "-t" && !ParseNumber(V, 0, 255, Options.Ticks)))
                return 2;
            if (A == "-o") Options.Dir = V;
            if (A == "-O") Options.Name = V;
            continue;
        }
        if (!A.empty() && A[0] == '-') return 2;
        if (!Options.URL.empty()) return 2;
        Options.URL = A;
    }
    return Options.URL.empty() ? 2 : 0;
}

std::string HumanBytes(std::int64_t Bytes) {
    const char* Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double V = static_cast<double>(Bytes);
    int U = 0;
    while (V >= 1024 && U < 4) {
        V /= 1024;
        ++U;
    }
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, U == 0 ? "%.0f %s" : "%.1f %s", V, Units[U]);
    return Buffer;
}

void ShowProgress(std::int64_t FileSize, std::int64_t Total, std::int64_t Speed, float Percent) {
    std::string Left = "--:--";
    if (Speed > 0 && FileSize > Total) {
        const std::int64_t Seconds = (FileSize - Total) / Speed;
        char Buffer[32];
        std::snprintf(Buffer, sizeof Buffer, "%" PRId64 ":%02" PRId64, Seconds / 60, Seconds % 60);
        Left = Buffer;
    }
    std::fprintf(stderr, "\r%5.1f %%  %s / %s  %s/s  %s left   ", Percent,
                 HumanBytes(Total).c_str(), FileSize >= 0 ? HumanBytes(FileSize).c_str() : "?",
                 HumanBytes(Speed).c_str(), Left.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    TOptions Options;
    const int Parsed = ParseOptions(ProgramArguments(argc, argv), Options);
    if (Parsed != 0) {
        std::fputs(Usage, Parsed < 0 ? stdout : stderr);
        return Parsed < 0 ? 0 : 2;
    }

    if (!Options.CaCertificate.empty() && !TlsTrustExtraCertificates(Options.CaCertificate)) {
        std::fprintf(stderr, "segdl: no certificate can be read from %s\n",
                     Options.CaCertificate.c_str());
        return 2;
    }

    THttpDownload Job;
    Job.SetURL(Options.URL);
    Job.SetSavePath(Options.Dir.empty() ? GetCurrentDir() : Options.Dir);
    Job.SetSaveDocName(Options.Name);
    Job.SetPartCount(static_cast<std::uint8_t>(Options.Parts));
    Job.SetTimeout(static_cast<std::uint8_t>(Options.Ticks));
    const bool ShowLine = !Options.Quiet && StderrIsTerminal();
    if (ShowLine) Job.OnDownloadState = ShowProgress;
    bool Success = false;
    Job.OnDownloadDone = [&](THttpDownload*, bool Ok) {
        Success = Ok;
        Application().Terminate();
    };
    OnInterrupt([&] { Job.Stop(); });

    int Status;
    try {
        Status = Job.Start();
    } catch (const Exception& E) { // the folder of -o cannot be made
        std::fprintf(stderr, "segdl: %s\n", E.what());
        return 2;
    }
    if (Status != 200) {
        const std::string Reason = Job.FailureText().empty()
                                       ? "the server answered " + std::to_string(Status)
                                       : Job.FailureText();
        std::fprintf(stderr, "segdl: %s\n", Reason.c_str());
        return 3;
    }
    Application().Run();
    if (ShowLine) std::fputc('\n', stderr);
    if (!Success) {
        std::fprintf(stderr, "segdl: incomplete; run again to resume (%s)\n",
                     Job.StateFileName().c_str());
        return 1;
    }
    std::printf("%s\n", Job.FileName().c_str());
    return 0;
}
