#pragma once
// Which HTTP proxy a request goes through, chosen by its address from the user's settings.

#include <string>

#include "platform/ProxySettings.h"

// The proxy for Url as "host:port"; empty for a direct connection.
std::string ProxyForUrl(const TProxySettings& Settings, const std::string& Url);
