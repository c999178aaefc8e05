// A download writes only the file that the probe described: answers of another size, of
// another version or in a content coding are never written, a replaced file is fetched
// anew, and a pinned SHA-256 decides whether the file gets its name.

#include "DownloadFixture.h"

#include <atomic>
#include <functional>

#include "SavedState.h"
#include "platform/Files.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t Size = 150000;
const std::vector<std::string> FreshRanges = {"bytes=0-29999", "bytes=120000-149999",
                                              "bytes=30000-59999", "bytes=60000-89999",
                                              "bytes=90000-119999"};

std::string Sha256Of(const std::string& Data) {
    TSha256 Hash;
    Hash.Update(Data.data(), Data.size());
    return Hash.Final();
}

// "bytes=A-B" of a request, as offsets.
void RequestedRange(const TTestRequest& R, std::size_t& First, std::size_t& Last) {
    const std::string Range = R.Header("Range");
    First = std::stoul(Range.substr(6));
    Last = std::stoul(Range.substr(Range.find('-') + 1));
}

using TAnswer = std::function<std::string(const TTestRequest&)>;

class ValidationTest : public DownloadTest {
protected:
    // HEAD answered for Probed, every GET with what Answer makes of it.
    void ServeHostile(const TTestFile& Probed, TAnswer Answer) {
        Server.Handle("/f.bin", [Probed, Answer](const TTestRequest& R, TTestConnection& C) {
            if (R.Method == "HEAD")
                ServeFileRequest(Probed, R, C);
            else
                C.Send(Answer(R));
        });
    }
    // HEAD and the first OldGets GETs answered for one file, later GETs for another.
    void ServeReplaced(const TTestFile& Probed, const TTestFile& Served, int OldGets = 0,
                       const std::string& Path = "/f.bin") {
        auto Gets = std::make_shared<std::atomic<int>>(0);
        Server.Handle(Path, [=](const TTestRequest& R, TTestConnection& C) {
            const bool Old = R.Method == "HEAD" || (*Gets)++ < OldGets;
            ServeFileRequest(Old ? Probed : Served, R, C);
        });
    }
    std::vector<std::string> IfRanges(const std::string& Path = "/f.bin") const {
        std::vector<std::string> Values;
        for (const TTestRequest& R : Server.RequestsFor(Path))
            if (R.Method == "GET") Values.push_back(R.Header("If-Range"));
        return Values;
    }
    void ExpectNoFiles() const {
        EXPECT_FALSE(fs::exists(File("f.bin")));
        EXPECT_FALSE(fs::exists(File("f.bin.~qmvt")));
        EXPECT_FALSE(fs::exists(File("f.bin.~qmvt2")));
    }
    // A failed run that kept its state: nothing written, nothing counted.
    void ExpectNothingWritten() const {
        EXPECT_FALSE(fs::exists(File("f.bin")));
        EXPECT_TRUE(ReadFileText(File("f.bin.~qmvt")) == std::string(Size, '\0'));
        for (const TSavedPart& P : ReadSavedState(PathOf("f.bin.~qmvt2")))
            EXPECT_EQ(P.Rcvd, 0);
    }
};

// Answers that are not the probed file end the run with a cause and no file of that name.
// Those that show the file changed leave nothing to resume from; the others keep an
// empty state for the next run.
TEST_F(ValidationTest, AnswersThatAreNotTheProbedFileAreNeverWritten) {
    const std::string Content = MakeContent(Size);
    const std::string Maintenance(240, '<');
    const std::string Longer = MakeContent(Size + 100, 2);
    struct TCase {
        const char* Why;
        std::int64_t ProbedSize;
        TAnswer Answer;
        bool FileChanged; // the state goes too
        const char* Cause;
    } Cases[] = {
        {"maintenance page", Size,
         [&](const TTestRequest&) {
             return TestStatusLine(200) + "Content-Length: 240\r\nConnection: close\r\n\r\n" +
                    Maintenance;
         },
         false, "document of 240 bytes"},
        {"200 of another length", Size,
         [&](const TTestRequest&) {
             return TestStatusLine(200) + "Content-Length: 150100\r\nConnection: close\r\n\r\n" +
                    Longer;
         },
         false, "document of 150100 bytes"},
        {"206 of a larger file", Size,
         [&](const TTestRequest& R) {
             std::size_t First, Last;
             RequestedRange(R, First, Last);
             return TestStatusLine(206) + "Content-Range: bytes " + std::to_string(First) + "-" +
                    std::to_string(Last) +
                    "/150100\r\nContent-Length: " + std::to_string(Last - First + 1) +
                    "\r\nConnection: close\r\n\r\n" + Longer.substr(First, Last - First + 1);
         },
         true, "names 150100 bytes"},
        {"416 of a smaller file", Size,
         [&](const TTestRequest&) {
             return TestStatusLine(416) + "Content-Range: bytes */149000\r\nContent-Length: "
                                          "0\r\nConnection: close\r\n\r\n";
         },
         true, "names 149000 bytes"},
        {"gzip-coded 206", Size,
         [&](const TTestRequest& R) {
             std::size_t First, Last;
             RequestedRange(R, First, Last);
             return TestStatusLine(206) + "Content-Encoding: gzip\r\nContent-Range: bytes " +
                    std::to_string(First) + "-" + std::to_string(Last) +
                    "/150000\r\nContent-Length: " + std::to_string(Last - First + 1) +
                    "\r\nConnection: close\r\n\r\n" + Content.substr(First, Last - First + 1);
         },
         false, "Content-Encoding \"gzip\""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        for (const char* Name : {"f.bin", "f.bin.~qmvt", "f.bin.~qmvt2"})
            fs::remove(File(Name));
        ServeHostile({MakeContent(static_cast<std::size_t>(C.ProbedSize))}, C.Answer);
        Job = NewJob();
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_FALSE(Success);
        EXPECT_FALSE(Job->Outcome().HashMismatch());
        EXPECT_NE(Job->Outcome().FailureText().find(C.Cause), std::string::npos)
            << Job->Outcome().FailureText();
        if (C.FileChanged)
            ExpectNoFiles();
        else
            ExpectNothingWritten();
        RunLoopFor(50);
        EXPECT_EQ(DoneCount, 1);
    }
}

// A probe that overstated the size: the last part asks past the real end, and the answer
// shows the real size instead of being asked for again and again.
TEST_F(ValidationTest, AProbeThatOverstatedTheSizeEndsTheRun) {
    const std::string Real = MakeContent(Size);
    ServeReplaced({MakeContent(Size + 5000)}, {Real});
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone(5000));
    EXPECT_FALSE(Success);
    EXPECT_NE(Job->Outcome().FailureText().find("changed on the server"), std::string::npos)
        << Job->Outcome().FailureText();
    ExpectNoFiles();
}

// The file was replaced by one of the same size after the probe and the first part's GET:
// every ranged GET carries If-Range, the server answers the later ones with 200 and the new
// file, and the run begins again from byte 0 with the new validators. The result is the new
// file, never a mix of the first range of the old one and the rest of the new.
TEST_F(ValidationTest, AFileReplacedAfterTheProbeIsFetchedAnew) {
    const std::string Old = MakeContent(Size, 1), New = MakeContent(Size, 2);
    const std::string Date1 = "Sun, 01 Nov 2026 10:00:00 GMT",
                      Date2 = "Mon, 02 Nov 2026 10:00:00 GMT";
    struct TCase {
        const char* Why;
        std::string ETag1, ETag2, Sent1, Sent2; // Sent: the If-Range expected
    } Cases[] = {
        {"strong ETag", "\"v1\"", "\"v2\"", "\"v1\"", "\"v2\""},
        {"weak ETag: the date", "W/\"v1\"", "W/\"v2\"", Date1, Date2},
        {"no ETag: the date", "", "", Date1, Date2},
    };
    int Number = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        // A file of its own for each case: a request of the case before, aborted when its
        // run began again, may still reach the server after that run has ended.
        const std::string Name = "f" + std::to_string(++Number) + ".bin";
        TTestFile Before{Old}, After{New};
        Before.ETag = C.ETag1;
        Before.LastModified = Date1;
        After.ETag = C.ETag2;
        After.LastModified = Date2;
        ServeReplaced(Before, After, 1, "/" + Name);
        Job = NewJob("/" + Name);
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
        EXPECT_TRUE(ReadFileText(File(Name)) == New);

        const std::vector<std::string> Sent = IfRanges("/" + Name);
        // At least one GET was asked with the old validator before the run began again;
        // the run that completed asked five ranges with the new one.
        ASSERT_GE(Sent.size(), 6u);
        EXPECT_EQ(Sent.front(), C.Sent1);
        EXPECT_EQ(std::count(Sent.begin(), Sent.end(), C.Sent2), 5);
        EXPECT_EQ(std::count(Sent.begin(), Sent.end(), C.Sent1) + 5,
                  static_cast<std::ptrdiff_t>(Sent.size()));
    }
}

// Several servers behind one name, each with its own ETag for the same file: every ranged
// GET gets the whole file with 200. After a few fresh starts the run takes one of those
// answers as its only part, and the file arrives whole.
TEST_F(ValidationTest, ValidatorsThatDifferOnEveryAnswerStillGiveTheFile) {
    const std::string Content = MakeContent(Size);
    auto Answers = std::make_shared<std::atomic<int>>(0);
    Server.Handle("/f.bin", [Content, Answers](const TTestRequest& R, TTestConnection& C) {
        TTestFile File{Content};
        File.ETag = "\"node" + std::to_string((*Answers)++) + "\"";
        ServeFileRequest(File, R, C);
    });
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_TRUE(ReadFileText(File("f.bin")) == Content);
    EXPECT_TRUE(Job->Outcome().FailureText().empty()) << Job->Outcome().FailureText();
}

TEST_F(ValidationTest, AFileReplacedByAnotherSizeAfterTheProbeFails) {
    TTestFile Before{MakeContent(Size, 1)}, After{MakeContent(Size + 1000, 2)};
    Before.ETag = "\"v1\"";
    After.ETag = "\"v2\"";
    ServeReplaced(Before, After);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_NE(Job->Outcome().FailureText().find("replaced on the server by one of 151000 bytes"),
              std::string::npos)
        << Job->Outcome().FailureText();
    ExpectNoFiles();
}

// Stopped, then resumed: with the same validators only the missing bytes are asked for;
// with a file replaced meanwhile (same size) the run starts afresh and ends with the new
// file's bytes.
TEST_F(ValidationTest, AResumeAfterTheFileWasReplacedStartsAfresh) {
    const std::string Old = MakeContent(Size, 1), New = MakeContent(Size, 2);
    for (const bool Replaced : {false, true}) {
        SCOPED_TRACE(Replaced ? "replaced" : "same file");
        fs::remove(File("f.bin"));
        TTestFile Slow{Old};
        Slow.ETag = "\"v1\"";
        Slow.BlockSize = 2048;
        Slow.BlockDelayMs = 10;
        // Every answer stops short of its range, so that the run is still out when stopped
        // however late a loaded machine gets to the stop.
        Slow.StallAfter = 12000;
        Server.ServeFile("/f.bin", Slow);
        Job = NewJob();
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(RunLoopUntil([&] { return Job->TotalRcvdSize() >= 30000; }));
        Job->Stop();
        ASSERT_TRUE(WaitDone());
        const std::vector<TSavedPart> State = ReadSavedState(PathOf("f.bin.~qmvt2"));
        ASSERT_EQ(State.size(), 5u);

        TTestFile Now{Replaced ? New : Old};
        Now.ETag = Replaced ? "\"v2\"" : "\"v1\"";
        Server.ServeFile("/f.bin", Now);
        const std::size_t Earlier = GetRanges().size();
        std::vector<std::string> All;
        Job = NewJob();
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success);
        EXPECT_TRUE(ReadFileText(File("f.bin")) == Now.Content);
        for (const TTestRequest& R : Server.RequestsFor("/f.bin"))
            if (R.Method == "GET") All.push_back(R.Header("Range"));
        std::vector<std::string> Resumed(All.begin() + static_cast<std::ptrdiff_t>(Earlier),
                                         All.end());
        std::sort(Resumed.begin(), Resumed.end());
        std::vector<std::string> Wanted = Replaced ? FreshRanges : MissingRanges(State);
        std::sort(Wanted.begin(), Wanted.end());
        EXPECT_EQ(Resumed, Wanted);
    }
}

// A pin in the address or given to the job: the right file gets its name; a wrong one
// leaves nothing behind and says both digests. The fragment never reaches the server or
// the file name.
TEST_F(ValidationTest, APinnedHashDecidesWhetherTheFileIsKept) {
    const std::string Content = MakeContent(Size);
    const std::string Right = Sha256Of(Content), Wrong = Sha256Of("another file");
    std::string RightUpper = Right;
    for (char& C : RightUpper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    struct TCase {
        const char* Why;
        std::string Fragment, Given;
        bool Chunked, Expected;
    } Cases[] = {
        {"right pin in the address", "#sha256=" + Right, "", false, true},
        {"upper case pin", "#SHA256=" + RightUpper, "", false, true},
        {"right pin given", "", RightUpper, false, true},
        {"both, agreeing", "#sha256=" + Right, Right, false, true},
        {"right pin, unknown size", "#sha256=" + Right, "", true, true},
        {"wrong pin in the address", "#sha256=" + Wrong, "", false, false},
        {"wrong pin given", "", Wrong, false, false},
        {"wrong pin, unknown size", "#sha256=" + Wrong, "", true, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        fs::remove(File("f.bin"));
        TTestFile Served{Content};
        Served.Chunked = C.Chunked;
        Served.NoContentLength = C.Chunked;
        Server.ServeFile("/f.bin", Served);
        Job = NewJob();
        Job->URL = Server.Url("/f.bin") + C.Fragment;
        Job->ExpectedSha256 = C.Given;
        ASSERT_EQ(Job->Start(), 200);
        ASSERT_TRUE(WaitDone());
        EXPECT_EQ(Success, C.Expected) << Job->Outcome().FailureText();
        EXPECT_EQ(Job->Outcome().HashMismatch(), !C.Expected);
        EXPECT_EQ(Job->Outcome().FailureKind(),
                  C.Expected ? TFailureKind::None : TFailureKind::HashMismatch);
        if (C.Expected) {
            EXPECT_TRUE(ReadFileText(File("f.bin")) == Content);
            EXPECT_TRUE(Job->Outcome().FailureText().empty()) << Job->Outcome().FailureText();
        } else {
            ExpectNoFiles();
            EXPECT_NE(Job->Outcome().FailureText().find(Right), std::string::npos)
                << Job->Outcome().FailureText();
            EXPECT_NE(Job->Outcome().FailureText().find(Wrong), std::string::npos)
                << Job->Outcome().FailureText();
        }
        if (!C.Fragment.empty()) {
            EXPECT_FALSE(fs::exists(File("f.bin" + C.Fragment)));
        }
    }
    for (const TTestRequest& R : Server.Requests())
        EXPECT_EQ(R.Target, "/f.bin");
}

// A Stop while the complete file is being checked keeps the file and its state; the next
// run asks for nothing and checks it again.
TEST_F(ValidationTest, AStopDuringTheCheckKeepsTheFileForTheNextRun) {
    const std::string Content = MakeContent(Size);
    Server.ServeFile("/f.bin", {Content});
    Job->ExpectedSha256 = Sha256Of(Content);
    // The last report of a run comes just before the check begins.
    Job->OnDownloadState = [this](std::int64_t FileSize, std::int64_t Total, std::int64_t, float) {
        if (Total == FileSize) Job->Stop();
    };
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Success);
    EXPECT_FALSE(Job->Outcome().HashMismatch());
    EXPECT_NE(Job->Outcome().FailureText().find("stopped"), std::string::npos)
        << Job->Outcome().FailureText();
    EXPECT_FALSE(fs::exists(File("f.bin")));
    EXPECT_TRUE(ReadFileText(File("f.bin.~qmvt")) == Content);
    RunLoopFor(50);
    EXPECT_EQ(DoneCount, 1);

    const std::size_t Gets = GetRanges().size();
    Job = NewJob();
    Job->ExpectedSha256 = Sha256Of(Content);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_EQ(GetRanges().size(), Gets);
    EXPECT_TRUE(ReadFileText(File("f.bin")) == Content);
    EXPECT_FALSE(fs::exists(File("f.bin.~qmvt2")));
}

// The nearest source is the disk: a pinned file already under its name is not asked for at
// all (or only probed, when the server names it), and one of the same name with other bytes
// is fetched as if it were not there. A saved
// file carries the server's Last-Modified as its time.
TEST_F(ValidationTest, APinnedFileAlreadyHereIsNotFetchedAndAnotherOneIs) {
    const std::string Content = MakeContent(Size);
    TTestFile Served{Content};
    Served.LastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    Server.ServeFile("/f.bin", Served);
    Job->ExpectedSha256 = Sha256Of(Content);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_FALSE(Job->Outcome().AlreadyHere());
    std::int64_t Modified = 0;
    ASSERT_TRUE(FileModifiedUnix(Job->FileName(), Modified));
    EXPECT_EQ(Modified, 784111777);

    struct TCase {
        const char* What;
        std::string OnDisk;
        bool Requests;
    };
    const TCase Cases[] = {
        {"the pinned file", Content, false},
        {"another file of the same size", MakeContent(Size, 2), true},
        {"a shorter file", Content.substr(0, Size / 2), true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        std::ofstream(File("f.bin"), std::ios::binary | std::ios::trunc) << C.OnDisk;
        const std::size_t Before = Server.Requests().size();
        Job = NewJob();
        Job->ExpectedSha256 = Sha256Of(Content);
        ASSERT_EQ(Job->Start(), 200);
        EXPECT_EQ(DoneCount, 0) << "the end comes from the loop, after Start";
        ASSERT_TRUE(WaitDone());
        EXPECT_TRUE(Success) << Job->Outcome().FailureText();
        EXPECT_EQ(Job->Outcome().AlreadyHere(), !C.Requests);
        EXPECT_EQ(Server.Requests().size() > Before, C.Requests);
        EXPECT_TRUE(ReadFileText(File("f.bin")) == Content);
        RunLoopFor(50);
        EXPECT_EQ(DoneCount, 1);
    }

    // Without a pin a file of the same name is never trusted: it is fetched again.
    const std::size_t Before = GetRanges().size();
    Job = NewJob();
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_GT(GetRanges().size(), Before);

    // A file the server names otherwise than its address is found once the probe has told
    // the name: no range is asked for.
    TTestFile Named{Content};
    Named.ExtraHeaders = "Content-Disposition: attachment; filename=\"named.exe\"\r\n";
    Server.ServeFile("/get.php", Named);
    std::ofstream(File("named.exe"), std::ios::binary | std::ios::trunc) << Content;
    Job = NewJob("/get.php?id=1");
    Job->ExpectedSha256 = Sha256Of(Content);
    ASSERT_EQ(Job->Start(), 200);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Success) << Job->Outcome().FailureText();
    EXPECT_TRUE(Job->Outcome().AlreadyHere());
    const auto Asked = Server.RequestsFor("/get.php?id=1");
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Method, "HEAD");
}

// A pin that cannot be checked stops the job before any server is asked.
TEST_F(ValidationTest, AMalformedOrConflictingPinAsksNoServer) {
    const std::string Content = MakeContent(1000);
    const std::string Right = Sha256Of(Content);
    Server.ServeFile("/f.bin", {Content});
    struct TCase {
        const char* Why;
        std::string Fragment, Given;
    } Cases[] = {
        {"too short", "#sha256=" + Right.substr(1), ""},
        {"too long", "#sha256=" + Right + "0", ""},
        {"not hex", "#sha256=" + Right.substr(1) + "g", ""},
        {"empty", "#sha256=", ""},
        {"given, not hex", "", "xyz"},
        {"two pins", "#sha256=" + Right, Sha256Of("other")},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        Job = NewJob();
        Job->URL = Server.Url("/f.bin") + C.Fragment;
        Job->ExpectedSha256 = C.Given;
        EXPECT_EQ(Job->Start(), 0);
        EXPECT_FALSE(Job->Outcome().FailureText().empty());
        EXPECT_FALSE(Job->Running());
    }
    RunLoopFor(50);
    EXPECT_EQ(DoneCount, 0);
    EXPECT_TRUE(Server.Requests().empty());
}

} // namespace
