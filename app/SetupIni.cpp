#include "app/SetupIni.h"

#include <utility>

#include "platform/Files.h"

const char* const SetupConfigKeys[6] = {"Title", "Msg", "Site", "Link", "Hint", "Agent"};

namespace {

std::string BytesOf(const std::string& FileName) {
    std::string Bytes;
    ReadFileBytes(FileName, Bytes);
    return Bytes;
}

} // namespace

// A Setup.ini that is there but cannot be read lists nothing, as an empty one does; only a
// missing one is not found.
TSetupIni::TSetupIni(const std::string& FileName) : TSetupIni(FileName, BytesOf(FileName)) {
    FFound = FileExists(FileName);
}

TSetupIni::TSetupIni(std::string FileName, std::string_view Bytes)
    : FFileName(std::move(FileName)), FFound(true), FEncoding(IniEncodingOf(Bytes)),
      FIni(TIniFile::FromBytes(Bytes)) {
    const auto Read = [this](const char* Key) { return FIni.ReadString("Config", Key, ""); };
    FConfig = {Read("Title"), Read("Msg"), Read("Site"), Read("Link"), Read("Hint"), Read("Agent")};
}
