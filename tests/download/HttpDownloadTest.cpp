#include "DownloadFixture.h"

#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

TEST(HttpDownloadSettings, PartCountAcceptsOneToTen) {
    THttpDownload Job;
    EXPECT_EQ(Job.PartCount(), 5);
    EXPECT_EQ(Job.Timeout, 10);
    for (int Bad : {0, 11, 255}) {
        try {
            Job.SetPartCount(static_cast<std::uint8_t>(Bad));
            ADD_FAILURE() << Bad << " was accepted";
        } catch (const ERangeError& E) {
            EXPECT_STREQ(E.what(), "分块数量有误，正确取值范围为 1 到 10");
        }
        EXPECT_EQ(Job.PartCount(), 5);
    }
    Job.SetPartCount(1);
    EXPECT_EQ(Job.PartCount(), 1);
    Job.SetPartCount(10);
    EXPECT_EQ(Job.PartCount(), 10);
}

TEST(HttpDownloadSettings, SavePathEndsInADelimiter) {
    THttpDownload Job;
    const std::string D(1, PathDelimiter());
    Job.SetSavePath("dl");
    EXPECT_EQ(Job.SavePath(), "dl" + D);
    Job.SetSavePath("dl" + D);
    EXPECT_EQ(Job.SavePath(), "dl" + D);
    Job.SetSavePath("");
    EXPECT_EQ(Job.SavePath(), D);
}

TEST(HttpDownloadSettings, PercentIsTheNearestSinglePrecisionValue) {
    EXPECT_EQ(DownloadPercent(1, 3), 33.33333206176758f);
    EXPECT_EQ(DownloadPercent(102400, 102401), 99.9990234375f);
    EXPECT_EQ(DownloadPercent(0, 100), 0.0f);
    EXPECT_EQ(DownloadPercent(100, 0), 0.0f);
    EXPECT_EQ(DownloadPercent(100, -1), 0.0f); // size unknown
    EXPECT_EQ(DownloadPercent(150, 100), 150.0f);
}

// The split: one part up to 100 KiB, otherwise PartCount parts, the last one taking the
// remainder; every range asked for at once and the bytes in place.
TEST_F(DownloadTest, SplitsTheFileIntoRanges) {
    struct TCase {
        std::size_t Size;
        int Parts;
        std::vector<std::string> Ranges;
    } Cases[] = {
        {102400, 5, {"bytes=0-102399"}},
        {102401,
         5,
         {"bytes=0-20479", "bytes=20480-40959", "bytes=40960-61439", "bytes=61440-81919",
          "bytes=81920-102400"}},
        {200000, 1, {"bytes=0-199999"}},
        {1, 10, {"bytes=0-0"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Size);
        const std::string Path = "/s" + std::to_string(C.Size) + "-" + std::to_string(C.Parts);
        const std::string Content = MakeContent(C.Size, static_cast<unsigned>(C.Size));
        Server.ServeFile(Path, {Content});
        Job = NewJob(Path);
        Job->SetPartCount(static_cast<std::uint8_t>(C.Parts));
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success);
        EXPECT_EQ(GetRanges(Path), C.Ranges);
        EXPECT_EQ(ReadFileText(File(Path.substr(1))), Content);
        EXPECT_FALSE(fs::exists(File(Path.substr(1) + ".~qmvt")));
        EXPECT_FALSE(fs::exists(File(Path.substr(1) + ".~qmvt2")));
    }
}

TEST_F(DownloadTest, ReportsProgressAndEndsWithSpeedZero) {
    const std::string Content = MakeContent(300000);
    Server.ServeFile("/f.bin", {Content});
    Job->SaveDocName = "组件.exe";
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(Success);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_EQ(Job->FileName(), U8(Root) + PathDelimiter() + "组件.exe");
    EXPECT_EQ(ReadFileText(File("组件.exe")), Content);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back().FileSize, 300000);
    EXPECT_EQ(Reports.back().TotalRcvd, 300000);
    EXPECT_EQ(Reports.back().Speed, 0);
    EXPECT_EQ(Reports.back().Percent, 100.0f);
}

// A script's link: the file is saved under the name the server gives, not the script's.
TEST_F(DownloadTest, TheServersNameForTheFileIsTheSavedName) {
    const std::string Content = MakeContent(200000);
    TTestFile Served{Content};
    Served.ExtraHeaders = "Content-Disposition: attachment; filename=\"DirectX Setup.exe\"\r\n";
    Server.ServeFile("/download.php", Served);
    Job = NewJob("/download.php?id=123");
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(Job->FileName(), U8(Root) + PathDelimiter() + "DirectX Setup.exe");
    EXPECT_EQ(ReadFileText(File("DirectX Setup.exe")), Content);
    EXPECT_FALSE(fs::exists(File("download.php")));
}

TEST_F(DownloadTest, AStopWithoutARunDoesNotSpoilTheNext) {
    const std::string Content = MakeContent(5000);
    Server.ServeFile("/f.bin", {Content});
    Job->Stop();
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

TEST_F(DownloadTest, AStartDuringARunIsRefusedAndTheRunGoesOn) {
    const std::string Content = MakeContent(300000);
    Server.ServeFile("/f.bin", {Content});
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(Job->Running());
    EXPECT_EQ(Job->Start(), THttpDownload::StartWhileRunning);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    int Probes = 0;
    for (const TTestRequest& R : Server.Requests())
        Probes += R.Method == "HEAD";
    EXPECT_EQ(Probes, 1);
}

// The probe runs the loop while it waits, so a handler may call Start then: that Start is
// refused like one during the run, and the run the probe began is the only one.
TEST_F(DownloadTest, AStartDuringTheProbeIsRefused) {
    const TTestFile Slow{MakeContent(5000)};
    Server.Handle("/slow.bin", [Slow](const TTestRequest& Request, TTestConnection& C) {
        if (Request.Method == "HEAD") C.Pause(600);
        ServeFileRequest(Slow, Request, C);
    });
    Job = NewJob("/slow.bin");
    int Nested = -1;
    TTimer During;
    During.SetInterval(200);
    During.SetOnTimer([&](TTimer* T) {
        T->SetEnabled(false);
        Nested = Job->Start();
    });
    EXPECT_EQ(Job->Start(), 200);
    EXPECT_EQ(Nested, THttpDownload::StartWhileRunning);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_EQ(ReadFileText(File("slow.bin")), Slow.Content);
}

// A server may send fewer bytes than a range asked for, in a well-formed 206 that names
// them: the part asks for the rest, and the file is whole in the end.
TEST_F(DownloadTest, AnAnswerShorterThanItsRangeIsFollowedByTheRest) {
    TTestFile Capped{MakeContent(300000)};
    Capped.MaxRangeBytes = 16384;
    Server.ServeFile("/f.bin", Capped);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_TRUE(ReadFileText(File("f.bin")) == Capped.Content);
    int Gets = 0;
    for (const TTestRequest& R : Server.Requests())
        Gets += R.Method == "GET";
    EXPECT_GE(Gets, 300000 / 16384);
}

TEST_F(DownloadTest, ReplacesAnExistingFinalFile) {
    const std::string Content = MakeContent(5000);
    Server.ServeFile("/f.bin", {Content});
    Write("f.bin", "old contents");
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

TEST_F(DownloadTest, AProbeOtherThan200StartsNothing) {
    const std::string Sub = U8(Root / "新目录" / "子目录");
    Job->SetSavePath(Sub);
    EXPECT_EQ(Job->Start(), 404);      // no route: the server answers 404
    EXPECT_TRUE(DirectoryExists(Sub)); // the folder comes first
    RunLoopFor(100);
    EXPECT_EQ(DoneCount, 0);
    EXPECT_TRUE(fs::is_empty(fs::u8path(Sub)));
    for (const TTestRequest& R : Server.Requests())
        EXPECT_EQ(R.Method, "HEAD");
}

TEST_F(DownloadTest, AnUnusableSaveFolderRaises) {
    Write("plain-file", "x");
    Job->SetSavePath(U8(File("plain-file") / "sub"));
    try {
        Job->Start();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "软件保存目录不存在");
    }
    EXPECT_TRUE(Server.Requests().empty());
}

// The server names the document; it never chooses the folder.
TEST_F(DownloadTest, ADocumentNameFromTheServerStaysInTheFolder) {
    const std::string Content = MakeContent(1000);
    Server.ServeFile("/f.bin", {Content});
    Server.Redirect("/go", 302, "/dir/..%5C..%5Cevil.exe");
    Server.Handle("/dir/..%5C..%5Cevil.exe", [Content](const TTestRequest& R, TTestConnection& C) {
        ServeFileRequest({Content}, R, C);
    });
    Job = NewJob("/go");
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ExtractFilePath(Job->FileName()), U8(Root) + PathDelimiter());
    EXPECT_EQ(ReadFileText(fs::u8path(Job->FileName())), Content);
}

TEST_F(DownloadTest, AnErrorStatusIsAskedAgainAfterAPause) {
    const std::string Content = MakeContent(4000);
    auto Count = std::make_shared<std::atomic<int>>(0);
    Server.Handle("/f.bin", [Content, Count](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "GET" && (*Count)++ == 0) {
            C.Send(TestStatusLine(500) + "Content-Length: 5\r\nConnection: close\r\n\r\noops!");
            return;
        }
        ServeFileRequest({Content}, R, C);
    });
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content); // the error page went nowhere
    EXPECT_EQ(GetRanges(), (std::vector<std::string>{"bytes=0-3999", "bytes=0-3999"}));
}

TEST_F(DownloadTest, AFailedConnectionIsAskedAgain) {
    const std::string Content = MakeContent(4000);
    auto Count = std::make_shared<std::atomic<int>>(0);
    Server.Handle("/f.bin", [Content, Count](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "GET" && (*Count)++ == 0) return; // closed before a status line
        ServeFileRequest({Content}, R, C);
    });
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
}

// Retries go on without limit but not without pause: a server that keeps failing sees a
// handful of requests, not hundreds. (A server that refuses, with 503 or 429, hears from a
// part at most once a second: see ConnectionCapTest.)
TEST_F(DownloadTest, RetriesBackOff) {
    Server.Handle("/f.bin", [](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD")
            C.Send(TestStatusLine(200) + "Content-Length: 100\r\nConnection: close\r\n\r\n");
        else
            C.Send(TestStatusLine(500) + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    });
    ASSERT_EQ(Job->Start(), 200);
    RunLoopFor(600);
    const std::size_t Gets = GetRanges().size();
    EXPECT_GE(Gets, 3u); // 20, 40, 80, 80 … ms apart, each up to half as long again
    EXPECT_LE(Gets, 12u);
    EXPECT_EQ(DoneCount, 0);
    // Stop with every part waiting: exactly one completion, from inside Stop.
    Job->Stop();
    RunLoopFor(200);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_FALSE(Success);
}

TEST_F(DownloadTest, A404PartFailsTheRunAndKeepsTheState) {
    const std::string Content = MakeContent(200000);
    Server.Handle("/f.bin", [Content](const TTestRequest& R, TTestConnection& C) {
        if (R.Header("Range") == "bytes=40000-79999") {
            C.Send(TestStatusLine(404) + "Content-Length: 9\r\nConnection: close\r\n\r\nnot found");
            return;
        }
        ServeFileRequest({Content}, R, C);
    });
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_EQ(Job->Outcome().FailureKind(), TFailureKind::NotFound) << Job->Outcome().FailureText();
    EXPECT_TRUE(fs::exists(File("f.bin.~qmvt")));
    EXPECT_TRUE(fs::exists(File("f.bin.~qmvt2")));
    EXPECT_FALSE(fs::exists(File("f.bin")));
    // The 404 body was not written: those bytes of the temporary file are not "not found".
    EXPECT_NE(ReadFileText(File("f.bin.~qmvt")).substr(40000, 9), "not found");
}

// Nothing outside the asked range reaches the file: a 206 that starts elsewhere is asked
// again, and bytes past the part's end are dropped.
TEST_F(DownloadTest, OnlyTheAskedBytesAreWritten) {
    const std::string Content = MakeContent(150000);
    auto Count = std::make_shared<std::atomic<int>>(0);
    Server.Handle("/f.bin", [Content, Count](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "GET" && R.Header("Range") == "bytes=30000-59999" && (*Count)++ == 0) {
            TTestFile Shifted{Content};
            Shifted.ContentRangeShift = 7; // claims other bytes than asked
            ServeFileRequest(Shifted, R, C);
            return;
        }
        if (R.Method == "GET" && R.Header("Range") == "bytes=60000-89999") {
            const std::string Body = Content.substr(60000, 30000) + std::string(5000, 'X');
            C.Send(TestStatusLine(206) + "Content-Range: bytes 60000-89999/150000\r\n" +
                   "Content-Length: 35000\r\nConnection: close\r\n\r\n" + Body);
            return;
        }
        ServeFileRequest({Content}, R, C);
    });
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_EQ(Job->TotalRcvdSize(), 150000);
}

// A server that ignores Range sends the whole file to every part: the job goes on with one
// part from byte 0 and the file is right.
TEST_F(DownloadTest, AServerThatIgnoresRangesStillGivesTheRightFile) {
    const std::string Content = MakeContent(500000);
    TTestFile F{Content};
    F.IgnoreRange = true;
    F.BlockSize = 16384;
    Server.ServeFile("/f.bin", F);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_EQ(Reports.back().TotalRcvd, 500000);
}

TEST_F(DownloadTest, AFileOfUnknownSizeComesInOnePart) {
    const std::string Content = MakeContent(300000);
    TTestFile F{Content};
    F.NoContentLength = true;
    Server.ServeFile("/f.bin", F);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_EQ(ReadFileText(File("f.bin")), Content);
    EXPECT_EQ(GetRanges(), std::vector<std::string>{""});
    EXPECT_EQ(Reports.back().Percent, 0.0f);
}

// Without a size, only the answer's framing tells a whole file from a cut one: a cut body
// fails the run and never gets the final name.
TEST_F(DownloadTest, ACutOffBodyOfUnknownSizeIsNotAFile) {
    const std::string Content = MakeContent(300000);
    TTestFile Chunked{Content};
    Chunked.NoContentLength = true; // the probe learns no size
    Chunked.Chunked = true;
    Chunked.BlockSize = 16384;
    Chunked.CloseAfter = 100000; // gone before the last chunk
    Server.ServeFile("/chunked.bin", Chunked);
    // The probe learns no size; the GET then promises a length it does not keep.
    Server.Handle("/short.bin", [Content](const TTestRequest& R, TTestConnection& C) {
        if (R.Method == "HEAD") {
            C.Send(TestStatusLine(200) + "Connection: close\r\n\r\n");
            return;
        }
        C.Send(TestStatusLine(200) + "Content-Length: 300000\r\n\r\n" + Content.substr(0, 1000));
    });
    const struct {
        const char* Path;
        const char* Reason;
    } Cases[] = {
        {"/chunked.bin", "before its last chunk"},
        {"/short.bin", "cut off after 1000 of 300000 bytes"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        const std::string Name = std::string(C.Path).substr(1);
        Job = NewJob(C.Path);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);
        EXPECT_FALSE(fs::exists(File(Name)));
        EXPECT_FALSE(fs::exists(File(Name + ".~qmvt")));
        EXPECT_NE(Job->Outcome().FailureText().find(C.Reason), std::string::npos)
            << Job->Outcome().FailureText();
    }
}

// A probe that does not end by itself is ended by Stop (a signal, a closed window) or by its
// deadline; either way Start returns without a run and says why.
TEST_F(DownloadTest, AProbeEndsOnStopOrAtItsDeadline) {
    Server.Handle("/silent", [](const TTestRequest&, TTestConnection& C) { C.Stall(); });
    Server.Handle("/drip", [](const TTestRequest&, TTestConnection& C) {
        C.Send(TestStatusLine(200));
        while (C.Send("X"))
            C.Pause(100);
    });
    Job = NewJob("/silent");
    TTimer Stopper;
    Stopper.SetInterval(200);
    Stopper.SetOnTimer([this](TTimer* T) {
        T->SetEnabled(false);
        Job->Stop();
    });
    auto Start = std::chrono::steady_clock::now();
    EXPECT_NE(Job->Start(), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
    EXPECT_EQ(Job->Outcome().FailureText(), "stopped while asking the server about the file");
    Stopper.SetEnabled(false);

    Job = NewJob("/drip");
    Job->ProbeDeadline = 1;
    Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Job->Start(), 404);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
    EXPECT_EQ(Job->Outcome().FailureText(), "no answer from 127.0.0.1 in 1 s");
    RunLoopFor(100);
    EXPECT_EQ(DoneCount, 0);
    EXPECT_TRUE(fs::is_empty(Root));
}

TEST_F(DownloadTest, AnEmptyFileCompletesAtOnce) {
    Server.ServeFile("/f.bin", {std::string()});
    ASSERT_EQ(Job->Start(), 200);
    EXPECT_EQ(DoneCount, 0); // never inside Start
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success);
    EXPECT_TRUE(fs::exists(File("f.bin")));
    EXPECT_EQ(fs::file_size(File("f.bin")), 0u);
    EXPECT_TRUE(GetRanges().empty());
}

TEST_F(DownloadTest, ATemporaryFileThatCannotBeMadeEndsTheRunFromTheLoop) {
    Server.ServeFile("/f.bin", {MakeContent(1000)});
    fs::create_directory(File("f.bin.~qmvt")); // a folder where the file should go
    ASSERT_EQ(Job->Start(), 200);
    EXPECT_EQ(DoneCount, 0);
    ASSERT_TRUE(WaitDone());
    RunLoopFor(50);
    EXPECT_EQ(DoneCount, 1);
    EXPECT_FALSE(Success);
    EXPECT_TRUE(GetRanges().empty());
}

TEST_F(DownloadTest, TheJobMayBeReleasedByItsCompletionReceiver) {
    Server.ServeFile("/f.bin", {MakeContent(200000)});
    THttpDownload* Raw = Job.release();
    Raw->OnDownloadDone = [this](THttpDownload* Sender, bool Ok) {
        ++DoneCount;
        Success = Ok;
        delete Sender;
    };
    ASSERT_EQ(Raw->Start(), 200);
    ASSERT_TRUE(WaitDone());
    RunLoopFor(50); // the parts are released from the loop afterwards
    EXPECT_TRUE(Success);
    EXPECT_EQ(DoneCount, 1);
}

} // namespace
