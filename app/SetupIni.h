#pragma once
// Setup.ini as the installer reads it: looked up once (its localized copy first), read from
// disk once and decoded once. The window's words, its rows, the log's line about the file and
// setupcheck all take what they need from this one value.

#include <string>
#include <string_view>

#include "platform/IniFile.h"

// [Config]: the site's own words for the window and the User-Agent of its downloads, as
// written; empty where a key is missing or empty (the reader then keeps its own).
struct TSetupConfig {
    std::string Title, Msg, Site, Link, Hint, Agent;
};
// The keys of [Config] that the installer reads: those above.
extern const char* const SetupConfigKeys[6];

class TSetupIni {
public:
    // The file at FileName; one that is not there reads as empty and is not Found.
    explicit TSetupIni(const std::string& FileName);
    // Bytes already read from FileName (setupcheck keeps them to write the pinned copy).
    TSetupIni(std::string FileName, std::string_view Bytes);

    bool Found() const { return FFound; }
    const std::string& FileName() const { return FFileName; }
    TIniEncoding Encoding() const { return FEncoding; }
    const TIniFile& Ini() const { return FIni; }
    const TSetupConfig& Config() const { return FConfig; }

private:
    std::string FFileName;
    bool FFound = false;
    TIniEncoding FEncoding = TIniEncoding::Utf8;
    TIniFile FIni;
    TSetupConfig FConfig;
};
