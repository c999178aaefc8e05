#pragma once
// --pin: every remote source downloaded as the installer would (the segmented job), hashed,
// its pin checked, and the file's bytes with the pins added or corrected.

#include <functional>
#include <string>
#include <vector>

#include "platform/ProxySettings.h"
#include "tools/SetupIniCheck.h"

// Rows: the rows to pin (those whose server answered). Returns the file's bytes with the
// pins; findings go to Check. Progress is shown on the way. The requests send Check.Config.Agent as
// their User-Agent, as the installer does.
std::string PinRemoteRows(const std::string& Bytes, TIniCheck& Check,
                          const std::vector<std::size_t>& Rows, const TProxySettings& Proxy,
                          const std::function<void(const std::string&)>& Progress);
