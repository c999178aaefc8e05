#pragma once
// The HTTP proxies the user has set up, as this system keeps them: one for plain http, one
// for https, and the hosts that are reached directly. Which of them a request takes is the
// HTTP client's choice (http/Proxy.h).

#include <string>

struct TProxySettings {
    // "host:port" (an "http://" before it and a "/" after it are allowed); empty: direct.
    std::string Http;
    std::string Https;
    // Hosts reached directly, separated by commas, semicolons or blanks: "example.com" and
    // ".example.com" cover the host and every name below it, "*.example.com" those below,
    // "*" every host, "<local>" every name without a dot.
    std::string NoProxy;
};

// http_proxy, https_proxy and no_proxy, the lower-case form first, then the upper-case
// one (HTTP_PROXY is taken only where the lower-case form is missing).
TProxySettings ProxyFromEnvironment();

// The way the user's system names its proxies, as Windows' own settings spell them: Proxy
// is "host:port" for every scheme or "http=host:port;https=host:port"; Bypass lists hosts
// separated by ";".
TProxySettings ProxyFromSystemText(const std::string& Proxy, const std::string& Bypass);

// What the user has set up for this system: on Windows the Internet settings of the current
// user; elsewhere the environment.
TProxySettings SystemProxySettings();
