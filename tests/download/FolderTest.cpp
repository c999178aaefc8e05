// The download folder is shared with the user and other programs: things planted at the
// job's names, files cut or replaced mid-run, a full disk, names too long for the file
// system. Every case ends with the exact bytes or a failure whose text names the cause.

#include "DownloadFixture.h"

#include <cstdlib>

#include "SavedState.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

class DownloadFolderTest : public DownloadTest {
protected:
    // A job saving into the folder "dl"; "victim.txt" lies outside it.
    void FreshFolder() {
        fs::remove_all(File("dl"));
        fs::create_directory(File("dl"));
        Write("victim.txt", "keep me");
    }
    std::unique_ptr<THttpDownload> NewFolderJob() {
        auto J = NewJob();
        J->SetSavePath(PathOf("dl"));
        return J;
    }
    void ServeContent(bool SizeKnown, TTestFile F) {
        F.NoContentLength = !SizeKnown;
        Server.ServeFile("/f.bin", F);
    }
    // Symbolic links need rights on Windows; the cases with links run where they can be made.
    bool CanMakeLinks() {
        std::error_code E;
        fs::create_symlink(File("victim.txt"), File("probe-link"), E);
        fs::remove(File("probe-link"));
        return !E;
    }
};

TEST_F(DownloadFolderTest, ThingsPlantedAtTheJobsNamesAreRefusedAndLeftAlone) {
    enum TPlant { AFolder, ALink };
    struct TCase {
        const char* Name;
        TPlant Plant;
        bool Completes; // else the run fails naming Name
    };
    const TCase Cases[] = {
        {"f.bin", AFolder, false},
        {"f.bin.~qmvt", AFolder, false},
        {"f.bin.~qmvt2", AFolder, false},
        {"f.bin.~qmvt2.new", AFolder, false},
        {"f.bin.~qmvt", ALink, false},
        {"f.bin.~qmvt2", ALink, false},
        {"f.bin.~qmvt2.new", ALink, false},
        {"f.bin", ALink, true}, // the link itself is replaced by the file
    };
    const std::string Content = MakeContent(150000);
    const bool Links = CanMakeLinks();
    for (const TCase& C : Cases) {
        if (C.Plant == ALink && !Links) continue;
        for (const bool SizeKnown : {true, false}) {
            SCOPED_TRACE(std::string(C.Name) + (C.Plant == ALink ? " link" : " folder") +
                         (SizeKnown ? ", size known" : ", size unknown"));
            FreshFolder();
            ServeContent(SizeKnown, {Content});
            const fs::path Planted = File("dl") / fs::u8path(C.Name);
            if (C.Plant == AFolder)
                fs::create_directory(Planted);
            else
                fs::create_symlink(File("victim.txt"), Planted);
            Job = NewFolderJob();
            const std::size_t Before = Server.RequestsFor("/f.bin").size();
            ASSERT_EQ(Job->Start(), 200);
            ASSERT_TRUE(WaitDone());
            EXPECT_EQ(Read("victim.txt"), "keep me");
            if (C.Completes) {
                EXPECT_TRUE(Success) << Job->Outcome().FailureText();
                EXPECT_FALSE(fs::is_symlink(File("dl/f.bin")));
                EXPECT_EQ(ReadFileText(File("dl/f.bin")), Content);
                continue;
            }
            EXPECT_FALSE(Success);
            EXPECT_TRUE(Contains(Job->Outcome().FailureText(), U8(Planted)))
                << Job->Outcome().FailureText();
            EXPECT_EQ(C.Plant == AFolder, fs::is_directory(fs::symlink_status(Planted)));
            EXPECT_EQ(C.Plant == ALink, fs::is_symlink(fs::symlink_status(Planted)));
            if (std::string(C.Name) != "f.bin") {
                EXPECT_FALSE(fs::exists(File("dl/f.bin")));
            }
            EXPECT_EQ(Server.RequestsFor("/f.bin").size(), Before + 1) << "only the probe";
        }
    }
}

// Another program cuts the temporary file short or puts another file at its name while the
// run writes. Where the system lets it (not on Windows, which holds the file open against
// both), the run fails and keeps no state; otherwise the bytes are exact.
TEST_F(DownloadFolderTest, TheTemporaryFileCutOrReplacedMidRunFailsTheRun) {
    enum TAction { Shorten, Replace };
    const std::string Content = MakeContent(400000);
    TTestFile Slow{Content};
    Slow.BlockSize = 4096;
    Slow.BlockDelayMs = 20;
    for (const TAction Action : {Shorten, Replace}) {
        for (const bool SizeKnown : {true, false}) {
            SCOPED_TRACE(std::string(Action == Shorten ? "shortened" : "replaced") +
                         (SizeKnown ? ", size known" : ", size unknown"));
            FreshFolder();
            ServeContent(SizeKnown, Slow);
            Job = NewFolderJob();
            ASSERT_EQ(Job->Start(), 200);
            ASSERT_TRUE(RunLoopUntil([&] { return Job->TotalRcvdSize() >= 60000; }));
            ASSERT_TRUE(Job->Running());
            const fs::path Temp = File("dl") / "f.bin.~qmvt";
            std::error_code E;
            if (Action == Shorten) {
                fs::resize_file(Temp, 1000, E);
            } else {
                fs::rename(Temp, File("dl/moved"), E);
                if (!E) Write("dl/f.bin.~qmvt", std::string(Content.size(), 'x'));
            }
            ASSERT_TRUE(WaitDone());
            if (E) { // the system refused the other program
                EXPECT_TRUE(Success) << Job->Outcome().FailureText();
                EXPECT_EQ(ReadFileText(File("dl/f.bin")), Content);
                continue;
            }
            EXPECT_FALSE(Success);
            EXPECT_TRUE(Contains(Job->Outcome().FailureText(), U8(Temp)))
                << Job->Outcome().FailureText();
            EXPECT_TRUE(Contains(Job->Outcome().FailureText(), "another program"))
                << Job->Outcome().FailureText();
            EXPECT_FALSE(fs::exists(File("dl/f.bin")));
            EXPECT_FALSE(fs::exists(File("dl/f.bin.~qmvt2"))); // nothing to resume from
        }
    }
}

// A full disk, made by a file-size limit: the ctest entry download_disk_full runs this test
// under "ulimit -f" with the limit in bytes in SETUP_TEST_FILE_LIMIT. A file of known size
// fails at its creation, one of unknown size when the write fails; the run fails either way,
// whatever the HTTP answer does.
TEST_F(DownloadFolderTest, DiskFullFailsTheRunWithItsCause) {
    const char* Limit = std::getenv("SETUP_TEST_FILE_LIMIT");
    if (!Limit) GTEST_SKIP() << "runs under a file-size limit as download_disk_full";
    const std::string Content =
        MakeContent(static_cast<std::size_t>(std::atoll(Limit)) + 3 * 1024 * 1024);
    for (const bool SizeKnown : {true, false}) {
        SCOPED_TRACE(SizeKnown ? "size known" : "size unknown");
        FreshFolder();
        ServeContent(SizeKnown, {Content});
        Job = NewFolderJob();
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone(60000));
        EXPECT_FALSE(Success);
        const std::string Text = Job->Outcome().FailureText();
        EXPECT_TRUE(Contains(Text, U8(File("dl") / "f.bin.~qmvt"))) << Text;
        // Wine reports a file-size limit as another error (a general failure, no memory);
        // on Windows a full disk is a full disk.
        const bool UnderWine = PathDelimiter() == '\\';
        EXPECT_TRUE(Contains(Text, "not enough space") || (UnderWine && Contains(Text, "cannot ")))
            << Text;
        EXPECT_FALSE(fs::exists(File("dl/f.bin")));
    }
}

TEST(FitDocName, EveryNameOfTheJobFitsAndNoCharacterIsCut) {
    const std::string Suffix = ".~qmvt2.new";
    const auto Repeat = [](const std::string& Unit, int Count) {
        std::string S;
        for (int I = 0; I < Count; ++I)
            S += Unit;
        return S;
    };
    struct TCase {
        std::string Name;
        std::string Extension; // kept as it is
    };
    const TCase Cases[] = {
        {"setup.exe", ".exe"},
        {Repeat("a", 250) + ".exe", ".exe"},
        {Repeat("安", 100) + ".exe", ".exe"},
        {Repeat("安", 300) + ".msi", ".msi"},
        {Repeat("😀", 130) + ".exe", ".exe"}, // four bytes, two UTF-16 units each
        {Repeat("a", 100) + Repeat("é", 100), ""},
        {"x." + Repeat("e", 300), ""}, // an "extension" that alone is too long
        {Repeat("b", 5000) + ".zip", ".zip"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name.substr(0, 40));
        const std::string Fit = FitDocName(C.Name, Suffix);
        EXPECT_LE(FileNameLength(Fit + Suffix), FileNameLimit());
        ASSERT_GE(Fit.size(), C.Extension.size() + 1);
        EXPECT_EQ(Fit.substr(Fit.size() - C.Extension.size()), C.Extension);
        const std::string Stem = Fit.substr(0, Fit.size() - C.Extension.size());
        EXPECT_EQ(C.Name.compare(0, Stem.size(), Stem), 0) << "a prefix of the name";
        if (Fit == C.Name) {
            EXPECT_LE(FileNameLength(C.Name + Suffix), FileNameLimit());
            continue;
        }
        // Cut at a character boundary, and no shorter than needed: one more character of
        // the name would not fit.
        const unsigned char Next = static_cast<unsigned char>(C.Name[Stem.size()]);
        EXPECT_NE(Next & 0xC0, 0x80);
        std::size_t End = Stem.size() + 1;
        while (End < C.Name.size() && (static_cast<unsigned char>(C.Name[End]) & 0xC0) == 0x80)
            ++End;
        EXPECT_GT(FileNameLength(C.Name.substr(0, End) + C.Extension + Suffix), FileNameLimit());
    }
}

TEST_F(DownloadFolderTest, AServerNameTooLongForItsSuffixesIsShortened) {
    const std::string Long = std::string(250, 'a') + ".bin";
    const std::string Content = MakeContent(150000);
    Server.ServeFile("/" + Long, {Content});
    FreshFolder();
    Job = NewJob("/" + Long);
    Job->SetSavePath(PathOf("dl"));
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    const std::string Name = ExtractFileName(Job->FileName());
    EXPECT_EQ(Name, FitDocName(Long, ".~qmvt2.new"));
    EXPECT_LT(Name.size(), Long.size());
    EXPECT_EQ(ReadFileText(File("dl") / fs::u8path(Name)), Content);
}

// A part that ends while much is still to come is recorded at the next tick: a crash after
// it loses none of that part. The state claims only bytes that are in the file.
TEST_F(DownloadTest, TheStateIsSavedWhileTheRunGoesOn) {
    const std::string Content = MakeContent(2000000);
    TTestFile Fast{Content};
    TTestFile Slow{Content};
    Slow.BlockSize = 1024;
    Slow.BlockDelayMs = 20;
    Server.Handle("/f.bin", [Fast, Slow](const TTestRequest& R, TTestConnection& C) {
        const bool FirstHalf = R.Header("Range").rfind("bytes=0-", 0) == 0;
        ServeFileRequest(R.Method == "HEAD" || FirstHalf ? Fast : Slow, R, C);
    });
    Job->SetPartCount(2);
    Job->TickMs = 50;
    ASSERT_EQ(Job->Start(), 200);
    const fs::path State = File("f.bin.~qmvt2");
    ASSERT_TRUE(RunLoopUntil([&] { return fs::exists(State); }));
    EXPECT_TRUE(Job->Running());
    const std::vector<TSavedPart> Parts = ReadSavedState(U8(State));
    ASSERT_EQ(Parts.size(), 2u);
    EXPECT_EQ(Parts[0].Rcvd, 1000000);
    EXPECT_LT(Parts[1].Rcvd, 1000000);
    Job->Stop();
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(fs::exists(File("f.bin.~qmvt2.new")));
    // Read once the run is over: Windows lets nobody else open the file while it is written.
    const std::string Temp = ReadFileText(File("f.bin.~qmvt"));
    ASSERT_EQ(Temp.size(), Content.size());
    for (const TSavedPart& P : Parts)
        EXPECT_TRUE(Temp.compare(P.Start, P.Rcvd, Content, P.Start, P.Rcvd) == 0) << P.Start;
}

// A part that ends when the rest of the file is seconds away at the current speed is not
// worth a flush: the run ends without a state file ever written.
TEST_F(DownloadTest, NoStateIsSavedWhenTheRunIsAboutToEnd) {
    const std::string Content = MakeContent(2000000);
    TTestFile Fast{Content};
    TTestFile Tail{Content};
    Tail.BlockSize = 8192;
    Tail.BlockDelayMs = 12; // the second half in about 1.5 s
    Server.Handle("/f.bin", [Fast, Tail](const TTestRequest& R, TTestConnection& C) {
        const bool FirstHalf = R.Header("Range").rfind("bytes=0-", 0) == 0;
        ServeFileRequest(R.Method == "HEAD" || FirstHalf ? Fast : Tail, R, C);
    });
    Job->SetPartCount(2);
    Job->TickMs = 50;
    bool StateSeen = false;
    Job->OnDownloadState = [&](std::int64_t, std::int64_t, std::int64_t, float) {
        StateSeen = StateSeen || fs::exists(File("f.bin.~qmvt2"));
    };
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_FALSE(StateSeen);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

} // namespace
