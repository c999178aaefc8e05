// A file with several sources: mirrors that are missing, down, silent or hold another file
// of the same size never make a wrong or mixed file, and with a pin the ranges come from
// every mirror that serves the file.

#include <functional>

#include "DownloadFixture.h"
#include "platform/Sha256.h"

namespace {

constexpr std::size_t Size = 2 * 1024 * 1024;

std::string Sha256Of(const std::string& Data) {
    TSha256 Hash;
    Hash.Update(Data.data(), Data.size());
    return Hash.Final();
}

std::size_t Gets(const TTestHttpServer& Server) {
    std::size_t Count = 0;
    for (const TTestRequest& R : Server.RequestsFor("/f.bin"))
        if (R.Method == "GET") ++Count;
    return Count;
}

// The file, sent slowly enough that a run lasts long enough for a second source to join.
TTestFile Slowly(const std::string& Content) {
    TTestFile File;
    File.Content = Content;
    File.BlockSize = 32 * 1024;
    File.BlockDelayMs = 10;
    return File;
}

// What the mirror does.
enum class TMirror {
    Serves,      // the same file
    Missing,     // 404
    Down,        // nothing listens on its port
    Silent,      // accepts and never answers
    AnotherFile, // a file of the same size with other bytes, its HEAD a little late
};

struct TMirrorCase {
    const char* Name;
    TMirror Mirror;
    bool Pinned;
};

class MirrorTest : public DownloadTest, public ::testing::WithParamInterface<TMirrorCase> {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        Content = MakeContent(Size, 1);
        Other = MakeContent(Size, 2);
        Server.ServeFile("/f.bin", Slowly(Content));
    }

    void SetUpMirror(TMirror Mirror) {
        switch (Mirror) {
        case TMirror::Serves:
            MirrorServer.ServeFile("/f.bin", Slowly(Content));
            break;
        case TMirror::Missing:
            break; // no route: 404
        case TMirror::Down:
            MirrorServer.Stop();
            break;
        case TMirror::Silent:
            MirrorServer.HandleRaw([](TTestConnection& C) { C.Stall(); });
            break;
        case TMirror::AnotherFile:
            MirrorServer.Handle("/f.bin", [this](const TTestRequest& R, TTestConnection& C) {
                if (R.Method == "HEAD") C.Pause(40); // the first source fixes the file
                ServeFileRequest(Slowly(Other), R, C);
            });
            break;
        }
        Job->Mirrors = {MirrorServer.Url("/f.bin")};
    }

    std::string Content, Other;
    TTestHttpServer MirrorServer;
};

} // namespace

// Whatever a mirror does, the file that lands is the right one; the mirror that serves the
// same file shares the work only where a pin proves its bytes.
TEST_P(MirrorTest, TheFileIsRightWhateverTheMirrorDoes) {
    const TMirrorCase& Case = GetParam();
    SetUpMirror(Case.Mirror);
    if (Case.Pinned) Job->ExpectedSha256 = Sha256Of(Content);
    ASSERT_EQ(200, Job->Start());
    ASSERT_TRUE(WaitDone(60000));
    ASSERT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(Content, ReadFileText(File("f.bin")));
    // Two servers of the same file: with a pin both serve ranges, without one only the
    // first to answer does.
    if (Case.Mirror == TMirror::Serves) {
        const bool Both = Gets(Server) > 0 && Gets(MirrorServer) > 0;
        EXPECT_EQ(Case.Pinned, Both) << Job->Outcome().SourcesText;
    }
    // Another file's bytes never join the first's without a pin; with one, a file they
    // joined is fetched again from the first source alone.
    if (Case.Mirror == TMirror::AnotherFile && !Case.Pinned) {
        EXPECT_EQ(0u, Gets(MirrorServer));
    }
    if (Case.Mirror == TMirror::AnotherFile && Case.Pinned) {
        EXPECT_GT(Gets(MirrorServer), 0u);
        EXPECT_TRUE(Job->Outcome().Counts.FetchedAgainFromOne);
    }
    EXPECT_NE(std::string::npos, Job->Outcome().SourcesText.find(MirrorServer.Url("/f.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorTest,
    ::testing::Values(TMirrorCase{"Serves", TMirror::Serves, false},
                      TMirrorCase{"ServesPinned", TMirror::Serves, true},
                      TMirrorCase{"Missing", TMirror::Missing, false},
                      TMirrorCase{"MissingPinned", TMirror::Missing, true},
                      TMirrorCase{"Down", TMirror::Down, false},
                      TMirrorCase{"DownPinned", TMirror::Down, true},
                      TMirrorCase{"Silent", TMirror::Silent, false},
                      TMirrorCase{"SilentPinned", TMirror::Silent, true},
                      TMirrorCase{"AnotherFile", TMirror::AnotherFile, false},
                      TMirrorCase{"AnotherFilePinned", TMirror::AnotherFile, true}),
    [](const ::testing::TestParamInfo<TMirrorCase>& Info) { return Info.param.Name; });

class MirrorFallBackTest : public DownloadTest, public ::testing::WithParamInterface<bool> {};

// The first source answers the probe and then refuses every range: it is dropped, and the
// mirror serves the whole file (without a pin from its first byte).
TEST_P(MirrorFallBackTest, AFirstSourceThatRefusesRangesIsDroppedForTheMirror) {
    const std::string Content = MakeContent(Size, 3);
    Server.Handle("/f.bin", [Content](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD") return ServeFileRequest(Slowly(Content), R, C);
        AnswerEmpty(C, "403 Forbidden");
    });
    TTestHttpServer Mirror;
    Mirror.Handle("/f.bin", [Content](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD") C.Pause(150);
        ServeFileRequest(Slowly(Content), R, C);
    });
    Job->Mirrors = {Mirror.Url("/f.bin")};
    if (GetParam()) Job->ExpectedSha256 = Sha256Of(Content);
    ASSERT_EQ(200, Job->Start());
    ASSERT_TRUE(WaitDone(60000));
    ASSERT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(Content, ReadFileText(File("f.bin")));
    EXPECT_NE(std::string::npos, Job->Outcome().SourcesText.find("403"))
        << Job->Outcome().SourcesText;
}

// When no source is left the run fails, and its cause says what each source did.
TEST_P(MirrorFallBackTest, TheRunFailsOnlyWhenNoSourceIsLeft) {
    Server.Handle("/f.bin", [](const TTestRequest& R, TTestConnection& C) {
        TTestFile File;
        File.Content = MakeContent(Size, 4);
        if (R.Method == "HEAD") return ServeFileRequest(File, R, C);
        AnswerEmpty(C, "410 Gone");
    });
    TTestHttpServer Mirror; // 404 for everything
    Job->Mirrors = {Mirror.Url("/f.bin")};
    if (GetParam()) Job->ExpectedSha256 = Sha256Of("another file");
    ASSERT_EQ(200, Job->Start());
    ASSERT_TRUE(WaitDone(60000));
    EXPECT_FALSE(Success);
    const std::string Cause = Job->Outcome().FailureText();
    EXPECT_NE(std::string::npos, Cause.find("410")) << Cause;
    EXPECT_NE(std::string::npos, Cause.find("404")) << Cause;
    EXPECT_FALSE(std::filesystem::exists(File("f.bin")));
}

INSTANTIATE_TEST_SUITE_P(PinnedOrNot, MirrorFallBackTest, ::testing::Bool());
