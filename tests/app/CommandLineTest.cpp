/*
 * Checks ParseSetupArguments against a table of argument lists, each with its expected usage flag,
 * log file and run mode, and checks that DefaultLogFile names Setup.log in a folder that exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/Files.h"

namespace {

TEST(CommandLineTest, SwitchesInAnyCaseWithSlashOrDashAndEverythingElse) {
    using M = TRunMode;
    struct TCase {
        std::vector<std::string> Args;
        bool Usage;
        std::string LogFile;
        TRunMode Mode;
    };
    // "DEFAULT" is the fallback passed to the parser below, so a case expecting it means /log came
    // without a file name.
    const TCase Cases[] = {
        {{}, false, "", M::Interactive},
        {{"/log", "C:\\a b\\安装.log"}, false, "C:\\a b\\安装.log", M::Interactive},
        {{"-log", "x.log"}, false, "x.log", M::Interactive},
        {{"--log", "/tmp/x.log"}, false, "/tmp/x.log", M::Interactive},
        {{"/LOG", "x.log"}, false, "x.log", M::Interactive},
        {{"/log"}, false, "DEFAULT", M::Interactive},
        {{"-LOG"}, false, "DEFAULT", M::Interactive},
        // A switch after the switch is no file name; the last switch counts.
        {{"/log", "/log", "y.log"}, false, "y.log", M::Interactive},
        {{"/log", "/quiet"}, false, "DEFAULT", M::Quiet},
        {{"/passive"}, false, "", M::Passive},
        {{"-Passive", "/NoRestart"}, false, "", M::Passive},
        {{"--passive"}, false, "", M::Passive},
        {{"/QUIET"}, false, "", M::Quiet},
        {{"--quiet", "--log", "q.log"}, false, "q.log", M::Quiet},
        {{"/norestart", "/quiet", "/log", "q.log"}, false, "q.log", M::Quiet},
        // Both modes: no window is the safer reading.
        {{"/quiet", "/passive"}, false, "", M::Quiet},
        {{"/passive", "/quiet"}, false, "", M::Quiet},
        // Everything else; a mode after an unknown argument still counts (no box then).
        {{"/log", ""}, true, "", M::Interactive},
        {{"/help"}, true, "", M::Interactive},
        {{"/?"}, true, "", M::Interactive},
        {{"x.log"}, true, "", M::Interactive},
        {{"/log", "a.log", "extra"}, true, "a.log", M::Interactive},
        {{"/logfile", "a.log"}, true, "", M::Interactive},
        {{"/q"}, true, "", M::Interactive},
        {{"/quiet=1"}, true, "", M::Interactive},
        {{"quiet"}, true, "", M::Interactive},
        {{"/s", "/quiet"}, true, "", M::Quiet},
    };
    for (const TCase& C : Cases) {
        const TSetupOptions Got = ParseSetupArguments(C.Args, "DEFAULT");
        // Brackets make each argument visible in a failure message, an empty one included:
        // {"/log", ""} shows as "[/log][]".
        std::string Shown;
        for (const std::string& A : C.Args)
            Shown += "[" + A + "]";
        EXPECT_EQ(Got.ShowUsage, C.Usage) << Shown;
        EXPECT_EQ(Got.Mode, C.Mode) << Shown;
        // The log file is compared only when no usage is shown; in usage cases the table's LogFile
        // (such as "a.log") goes unchecked.
        if (!C.Usage) {
            EXPECT_EQ(Got.LogFile, C.LogFile) << Shown;
        }
    }
    // Of two unknown switches, the first is the one reported.
    EXPECT_EQ(ParseSetupArguments({"/x", "/y"}, "").UnknownArgument, "/x");
}

TEST(CommandLineTest, TheDefaultLogLiesInTheTemporaryFolder) {
    const std::string File = DefaultLogFile();
    EXPECT_EQ(ExtractFileName(File), "Setup.log");
    // Only the folder part is required to exist; the log file itself need not.
    EXPECT_TRUE(DirectoryExists(ExtractFilePath(File))) << File;
}

} // namespace
