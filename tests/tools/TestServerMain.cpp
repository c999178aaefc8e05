// The test server as a program of its own, for scripts that drive segdl:
//
//   test_server proxy LOG       an HTTP proxy (see TestProxy.h)
//   test_server proxy-auth LOG  a proxy that answers every request with 407
//   test_server silent LOG      takes connections and requests and never answers
//   test_server reset LOG       reads a little of each request and resets the connection
//
// It prints its port on a line of standard output, appends "METHOD TARGET USER-AGENT" to LOG for
// every request it receives, and runs until it is killed or LOG's folder goes away.

#include <cstdio>
#include <string>

#include "TestHttpServer.h"
#include "TestProxy.h"
#include "platform/Files.h"
#include "support/TestSignal.h"

namespace {

bool Configure(TTestHttpServer& Server, const std::string& Mode) {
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
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: test_server proxy|proxy-auth|silent|reset LOG\n");
        return 2;
    }
    const std::string Log = argv[2];
    TTestHttpServer Server;
    if (!Configure(Server, argv[1])) {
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
