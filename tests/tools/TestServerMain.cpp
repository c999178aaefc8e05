// The test server as a program of its own, for scripts that drive segdl:
//
//   test_server proxy LOG       an HTTP proxy (see TestProxy.h)
//   test_server proxy-auth LOG  a proxy that answers every request with 407
//   test_server silent LOG      takes connections and requests and never answers
//   test_server reset LOG       reads a little of each request and resets the connection
//   test_server signed LOG      a download site with signed links: /NAME answers 302 with a
//                               link to the file www/NAME (beside LOG) that is valid for
//                               1.5 s and answered 403 after that; every connection sends
//                               about 1 MB/s, and the first GET that asks from a byte other
//                               than 0 is cut after 1 MiB
//   test_server refuse LOG      serves www/NAME at about 1 MB/s a connection, cutting every
//                               GET after 1 MiB; after the first ten GETs it refuses every
//                               GET with 403: a file withdrawn during the download
//
// It prints its port on a line of standard output, appends "METHOD TARGET USER-AGENT" to LOG for
// every request it receives, and runs until it is killed or LOG's folder goes away.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "TestHttpServer.h"
#include "TestProxy.h"
#include "platform/Files.h"
#include "support/TestSignal.h"

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

// The files of the www folder beside the log, each read once, when first asked for: a
// benchmark must time the download, not the server's reading. False when the name leaves
// the folder or the file is missing.
bool ReadServedFile(const std::string& Folder, const std::string& Name, std::string& Content) {
    static TCriticalSection Lock;
    static std::map<std::string, std::string> Read;
    if (Name.empty() || Name.find("..") != std::string::npos) return false;
    TLock Hold(Lock);
    auto Known = Read.find(Name);
    if (Known == Read.end()) {
        std::ifstream In(Folder + Name, std::ios::binary | std::ios::ate);
        if (!In) return false;
        std::string Bytes(static_cast<std::size_t>(In.tellg()), '\0');
        In.seekg(0);
        if (!In.read(&Bytes[0], static_cast<std::streamsize>(Bytes.size()))) return false;
        Known = Read.emplace(Name, std::move(Bytes)).first;
    }
    Content = Known->second;
    return true;
}

// About 1 MB/s for every connection.
TTestFile Throttled(std::string Content) {
    TTestFile File{std::move(Content)};
    File.BlockSize = 64 * 1024;
    File.BlockDelayMs = 64;
    return File;
}

std::string PathOnly(const std::string& Target) {
    return Target.substr(0, Target.find('?'));
}

std::int64_t MsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TTestHandler SignedLinks(const std::string& Folder) {
    constexpr std::int64_t ValidMs = 1500;
    auto CutOne = std::make_shared<std::atomic<bool>>(true);
    return [Folder, CutOne](const TTestRequest& R, TTestConnection& C) {
        const std::string Path = PathOnly(R.Target);
        const std::string Prefix = "/signed/";
        if (Path.compare(0, Prefix.size(), Prefix) != 0) {
            C.Send("HTTP/1.1 302 Found\r\nLocation: " + Prefix + Path.substr(1) +
                   "?expires=" + std::to_string(MsNow() + ValidMs) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::size_t Expires = R.Target.find("?expires=");
        std::string Content;
        if (Expires == std::string::npos || MsNow() > std::stoll(R.Target.substr(Expires + 9)))
            return AnswerEmpty(C, "403 Forbidden");
        if (!ReadServedFile(Folder, Path.substr(Prefix.size()), Content))
            return AnswerEmpty(C, "404 Not Found");
        TTestFile File = Throttled(std::move(Content));
        const std::string Range = R.Header("Range");
        if (R.Method == "GET" && !Range.empty() && Range != "bytes=0-" &&
            Range.compare(0, 8, "bytes=0-") != 0 && CutOne->exchange(false))
            File.CloseAfter = MiB;
        ServeFileRequest(File, R, C);
    };
}

TTestHandler WithdrawnFile(const std::string& Folder) {
    auto Gets = std::make_shared<std::atomic<int>>(0);
    return [Folder, Gets](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "GET" && (*Gets)++ >= 10) return AnswerEmpty(C, "403 Forbidden");
        std::string Content;
        if (!ReadServedFile(Folder, PathOnly(R.Target).substr(1), Content))
            return AnswerEmpty(C, "404 Not Found");
        TTestFile File = Throttled(std::move(Content));
        File.CloseAfter = MiB;
        ServeFileRequest(File, R, C);
    };
}

bool Configure(TTestHttpServer& Server, const std::string& Mode, const std::string& Folder) {
    if (Mode == "proxy" || Mode == "proxy-auth") {
        Server.HandleAll(TestProxyHandler(Mode == "proxy-auth"));
        return true;
    }
    if (Mode == "silent") {
        Server.HandleAll([](const TTestRequest&, TTestConnection& C) { C.Stall(); });
        return true;
    }
    if (Mode == "reset") {
        // The rest of the request arrives and stays unread: the close is a reset.
        Server.HandleRaw([](TTestConnection& C) {
            C.Receive(1);
            C.Pause(200);
            C.ResetOnClose();
        });
        return true;
    }
    if (Mode == "signed" || Mode == "refuse") {
        Server.HandleAll(Mode == "signed" ? SignedLinks(Folder) : WithdrawnFile(Folder));
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: test_server proxy|proxy-auth|silent|reset|signed|refuse LOG\n");
        return 2;
    }
    const std::string Log = argv[2];
    TTestHttpServer Server;
    if (!Configure(Server, argv[1], ExtractFilePath(ExpandFileName(Log)) + "www/")) {
        std::fprintf(stderr, "test_server: unknown mode %s\n", argv[1]);
        return 2;
    }
    std::printf("%u\n", static_cast<unsigned>(Server.Port()));
    std::fflush(stdout);
    std::size_t Logged = 0;
    TTestSignal Never; // a pause between looks
    while (DirectoryExists(ExtractFilePath(ExpandFileName(Log)))) {
        const auto Requests = Server.Requests();
        if (Requests.size() > Logged) {
            std::FILE* Out = std::fopen(Log.c_str(), "ab");
            for (; Out && Logged < Requests.size(); ++Logged)
                std::fprintf(Out, "%s %s %s\n", Requests[Logged].Method.c_str(),
                             Requests[Logged].Target.c_str(),
                             Requests[Logged].Header("User-Agent").c_str());
            if (Out) std::fclose(Out);
        }
        Never.Wait(50);
    }
    return 0;
}
