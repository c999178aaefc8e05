#pragma once

#include <string>

// A document name that a server (or a redirect) reported, made safe to use as a file name
// inside the save folder: never a path, never a device, never empty.
std::string SafeDocName(const std::string& DocName);
