#pragma once
// Copies of the stand-in installer (setup_helper, built beside the test programs), each with
// the script it carries out when started: see SetupHelper.cpp.

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "TempFolder.h"
#include "platform/Files.h"
#include "support/TestProcess.h"

inline std::filesystem::path HelperProgram() {
    return std::filesystem::u8path(ExtractFilePath(SelfPath()) + "setup_helper" SETUP_EXE_SUFFIX);
}

// Writes the script that a copy of the helper at Target (or a download saved there) runs.
inline void WriteHelperScript(const std::filesystem::path& Target, const std::string& Script) {
    std::filesystem::path ScriptFile = Target;
    ScriptFile += ".script";
    std::ofstream(ScriptFile, std::ios::binary) << Script;
}

// A runnable copy of the helper at Target that carries out Script; returns Target in UTF-8.
inline std::string HelperInstaller(const std::filesystem::path& Target, const std::string& Script) {
    namespace fs = std::filesystem;
    fs::copy_file(HelperProgram(), Target, fs::copy_options::overwrite_existing);
    fs::permissions(Target, fs::perms::owner_all, fs::perm_options::add);
    WriteHelperScript(Target, Script);
    return U8(Target);
}

// A script line that appends Text to the file at Log.
inline std::string HelperLogLine(const std::string& Log, const std::string& Text) {
    std::ostringstream Out;
    Out << "log " << std::quoted(Log) << ' ' << Text << '\n';
    return Out.str();
}
