// Commands of the machine itself, for real input events: the command is run by the host's
// shell and leaves a file behind when it has ended, which is the one sign both the native
// build and the Windows build under Wine can watch for.

#include <filesystem>
#include <fstream>
#include <string>

#include "LoopHelpers.h"
#include "app/WindowDriver.h"

// Starts the host's shell with Script; the toolkit's driver knows how.
bool StartHostShell(const std::string& Script);
// The host's path of a file the test program names with its own path.
std::string HostPath(const std::string& Path);

bool RunHostCommand(const std::string& Command, unsigned TimeoutMs) {
    static int Count = 0;
    const std::string Done = ArtifactFolder() + "host-command-" + std::to_string(++Count) + ".done";
    std::filesystem::remove(std::filesystem::u8path(Done));
    if (!StartHostShell(Command + "; touch '" + HostPath(Done) + "'")) return false;
    return RunLoopUntil([&] { return std::filesystem::exists(std::filesystem::u8path(Done)); },
                        TimeoutMs);
}
