#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/Files.h"

namespace {

TEST(CommandLineTest, LogSwitchesAndEverythingElse) {
    struct TCase {
        std::vector<std::string> Args;
        bool Usage;
        std::string LogFile;
    };
    const TCase Cases[] = {
        {{}, false, ""},
        {{"/log", "C:\\a b\\安装.log"}, false, "C:\\a b\\安装.log"},
        {{"-log", "x.log"}, false, "x.log"},
        {{"--log", "/tmp/x.log"}, false, "/tmp/x.log"},
        {{"/LOG", "x.log"}, false, "x.log"},
        {{"/log"}, false, "DEFAULT"},
        {{"-LOG"}, false, "DEFAULT"},
        // A switch after the switch is no file name; the last switch counts.
        {{"/log", "/log", "y.log"}, false, "y.log"},
        {{"/log", ""}, true, ""},
        {{"/help"}, true, ""},
        {{"/?"}, true, ""},
        {{"x.log"}, true, ""},
        {{"/log", "a.log", "extra"}, true, "a.log"},
        {{"/logfile", "a.log"}, true, ""},
    };
    for (const TCase& C : Cases) {
        const TSetupOptions Got = ParseSetupArguments(C.Args, "DEFAULT");
        std::string Shown;
        for (const std::string& A : C.Args)
            Shown += "[" + A + "]";
        EXPECT_EQ(Got.ShowUsage, C.Usage) << Shown;
        if (!C.Usage) {
            EXPECT_EQ(Got.LogFile, C.LogFile) << Shown;
        }
    }
}

TEST(CommandLineTest, TheDefaultLogLiesInTheTemporaryFolder) {
    const std::string File = DefaultLogFile();
    EXPECT_EQ(ExtractFileName(File), "Setup.log");
    EXPECT_TRUE(DirectoryExists(ExtractFilePath(File))) << File;
}

} // namespace
