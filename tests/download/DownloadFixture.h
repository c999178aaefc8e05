#pragma once
// A download job against the test server, in a scratch folder, run until it reports.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoopHelpers.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "download/HttpDownload.h"

struct TReport {
    std::int64_t FileSize, TotalRcvd, Speed;
    float Percent;
};

// Bytes that differ at every offset of interest, so that a misplaced block shows.
inline std::string MakeContent(std::size_t Size, unsigned Seed = 1) {
    std::string Data(Size, '\0');
    std::uint32_t X = 2463534242u ^ Seed;
    for (std::size_t I = 0; I < Size; ++I) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        Data[I] = static_cast<char>(X);
    }
    return Data;
}

class DownloadTest : public TTempFolderTest {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        Job = NewJob();
    }

    // A job with short pauses, wired to record what it reports.
    std::unique_ptr<THttpDownload> NewJob(const std::string& Path = "/f.bin") {
        auto J = std::make_unique<THttpDownload>();
        J->URL = Server.Url(Path);
        J->SetSavePath(U8(Root));
        J->RetryFirstDelayMs = 20;
        J->RetryMaxDelayMs = 80;
        J->OnDownloadState = [this](std::int64_t Size, std::int64_t Total, std::int64_t Speed,
                                    float Percent) {
            Reports.push_back({Size, Total, Speed, Percent});
        };
        J->OnDownloadDone = [this](THttpDownload*, bool Ok) {
            ++DoneCount;
            Success = Ok;
        };
        DoneCount = 0;
        Success = false;
        Reports.clear();
        return J;
    }

    bool WaitDone(unsigned Ms = 20000) {
        return RunLoopUntil([this] { return DoneCount > 0; }, Ms);
    }

    std::filesystem::path File(const std::string& Name) const { return NativeOf(Name); }
    std::string ReadFileText(const std::filesystem::path& Path) const {
        std::ifstream In(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    // The Range headers of the GET requests for Target, sorted.
    std::vector<std::string> GetRanges(const std::string& Target = "/f.bin") const {
        std::vector<std::string> Ranges;
        for (const TTestRequest& R : Server.RequestsFor(Target))
            if (R.Method == "GET") Ranges.push_back(R.Header("Range"));
        std::sort(Ranges.begin(), Ranges.end());
        return Ranges;
    }

    TTestHttpServer Server;
    std::unique_ptr<THttpDownload> Job;
    int DoneCount = 0;
    bool Success = false;
    std::vector<TReport> Reports;
};
