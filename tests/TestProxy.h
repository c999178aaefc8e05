#pragma once
// An HTTP proxy for tests, served by TTestHttpServer::HandleAll: it reaches servers on
// 127.0.0.1 only. A request with an absolute address is passed on in origin form and its
// answer relayed to the close; CONNECT opens a tunnel that relays both ways. The server
// records every request as usual, so a test sees what went through the proxy.

#include "TestHttpServer.h"

// With AskForCredentials every request is answered with 407 instead.
TTestHandler TestProxyHandler(bool AskForCredentials = false);
