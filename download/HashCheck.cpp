#include "download/HashCheck.h"

#include <chrono>

namespace {

// Each timer tick hashes for about this long before the loop runs again.
constexpr std::chrono::milliseconds SliceTime(50);
constexpr std::size_t StepBytes = 1 << 20;

} // namespace

THashCheck::THashCheck() {
    FTimer.SetEnabled(false);
    FTimer.SetInterval(1);
    FTimer.SetOnTimer([this](TTimer*) { Step(); });
}

bool THashCheck::Start(const std::string& FileName, THashDone OnDone) {
    FFile = std::make_unique<TSha256File>();
    if (!FFile->Open(FileName)) {
        FFile.reset();
        return false;
    }
    FOnDone = std::move(OnDone);
    FStopping = false;
    FTimer.SetEnabled(true);
    return true;
}

void THashCheck::Step() {
    if (FStopping) {
        Finish(std::string(), true);
        return;
    }
    const auto Start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - Start < SliceTime)
        if (!FFile->Step(StepBytes)) {
            Finish(FFile->Final(), false);
            return;
        }
}

// Last: the receiver may end the job, and this check with it.
void THashCheck::Finish(const std::string& Actual, bool Stopped) {
    FTimer.SetEnabled(false);
    FFile.reset();
    const THashDone Done = std::move(FOnDone);
    FOnDone = nullptr;
    Done(Actual, Stopped);
}
