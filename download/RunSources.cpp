// The job's side of the sources of a file (download/Sources.h). Every address is probed at
// once; the first 200 with a size fixes the file, and the others join as their answers come.
//
// Bytes of two servers may only meet in one file when something proves they are one file.
// A pin does: with one, the parts spread over every serving source, and a file taken from
// several that fails its pin is fetched once more from the first source alone, so that a
// mirror holding another file of the same size costs time, never a wrong file. Without a
// pin, one source serves at a time; the others wait as fall-backs, and one takes over only
// when the source in use is dropped for good, from the file's first byte.

#include <algorithm>
#include <cassert>

#include "download/HttpDownload.h"
#include "download/RangedFile.h"
#include "platform/Text.h"

namespace {

using TClock = std::chrono::steady_clock;

// A probe that got no answer, or one that said "not now", is asked again this often before
// its source is given up.
constexpr unsigned ProbeTriesPerSource = 3;

bool TemporaryStatus(int Status) {
    return Status >= 500 || Status == 408 || Status == 429;
}

} // namespace

void THttpDownload::ProbeEnded(std::size_t Index) {
    TDownloadSource& Source = FSources[Index];
    if (SourceAnswered(Source, FProbes->Probe(Index), FProbes->Info(Index))) {
        SourceJoined(Source);
        return;
    }
    SourcesMayBeGone();
    StopWaitingForSources(); // the ranges kept for it
}

bool THttpDownload::SourceAnswered(TDownloadSource& Source, const THttpProbe& Probe,
                                   const THttpFileInfo& Info) {
    if (Source.State != TSourceState::Probing) return false;
    if (Info.Status == 200) return TSourceList::Join(Source, Info, FFileSize);
    const std::string Why =
        Probe.ErrorText.empty() ? "the server answered " + IntToStr(Info.Status) : Probe.ErrorText;
    // An answer that refuses the file is final; no answer, or "not now", may pass.
    if ((Probe.Answered && !TemporaryStatus(Info.Status)) ||
        ++Source.ProbeTries >= ProbeTriesPerSource) {
        TSourceList::SetAside(Source, TSourceState::Dropped, Why);
        return false;
    }
    Source.Why = Why;
    Source.ProbeDelayMs =
        std::min(std::max(Source.ProbeDelayMs * 2, RetryFirstDelayMs), RetryMaxDelayMs);
    Source.ProbeAgainAt = TClock::now() + std::chrono::milliseconds(Source.ProbeDelayMs);
    return false;
}

void THttpDownload::SourceJoined(TDownloadSource& Source) {
    if (FPhase != TRunPhase::Fetching) return;
    Source.Why.clear();
    if (!Spreading()) {
        // A fall-back waits, unless the source in use is gone.
        if (!FOnly->Serving()) BeginAgainFrom(Source);
        return;
    }
    // Ranges kept for it, and those that found no source to ask, go to it.
    for (TPartHttp* Part : FHttpParts.Snapshot())
        if (Part->Parked() &&
            (!Part->Source || Part->Source == &Source || !Part->Source->Serving())) {
            Part->CancelRetry();
            MovePart(Part, &Source);
            IssueRequest(Part);
        }
    // It helps the largest ranges at once, with its share of the connections.
    const std::size_t Share =
        std::max<std::size_t>(1, FPartCount / std::max<std::size_t>(1, FSources.ServingCount()));
    for (unsigned Asking = InFlightOf(&Source); Asking < Share; ++Asking) {
        TPartHttp* Helper = SplitForHelper(0, TClock::now());
        if (!Helper) return;
        Helper->Source = &Source;
        IssueRequest(Helper);
    }
}

void THttpDownload::AbortProbes() {
    if (FProbes) FProbes->Abort();
    for (std::size_t I = 0; I < FSources.size(); ++I)
        if (FSources[I].Probe) FSources[I].Probe->Abort();
}

// The run fails only when no source is left to serve a byte.
void THttpDownload::SourcesMayBeGone() {
    if (FPhase != TRunPhase::Fetching || FSources.AnyLeft()) return;
    FailRun("no source is left: " + FSources.WhatEachDid(), false, TRunEnd::Refused,
            FLastSourceFailure);
}

TDownloadSource* THttpDownload::SourceFor(const TPartHttp* Part) const {
    if (FOnly) return FOnly->Serving() ? FOnly : nullptr;
    if (Part->Source && Part->Source->Serving()) return Part->Source;
    // The least busy source for what it takes at once: a capped one counts as fuller.
    TDownloadSource* Best = nullptr;
    std::int64_t BestLoad = 0;
    for (std::size_t I = 0; I < FSources.size(); ++I) {
        TDownloadSource& Source = FSources[I];
        if (!Source.Serving() && !(FFirstSplit && Source.FirstAnswerDue())) continue;
        const std::int64_t Room = Source.Slots.Capped() ? Source.Slots.Limit() : FPartCount;
        const std::int64_t Load = 1000 * RangesOf(&Source) / std::max<std::int64_t>(1, Room);
        if (!Best || Load < BestLoad) {
            Best = &Source;
            BestLoad = Load;
        }
    }
    return Best;
}

bool THttpDownload::DropSource(TDownloadSource& Source, const std::string& Why, TFailureKind Kind) {
    TSourceList::SetAside(Source, TSourceState::Dropped, Why);
    CloseOpenedConnections(&Source);
    FLastSourceFailure = Kind;
    if (!FSources.AnyLeft()) {
        SourcesMayBeGone();
        return false;
    }
    if (!Spreading()) {
        if (&Source != FOnly) return true;
        // Without a serving fall-back the ranges wait (IssueRequest parks them) for one to
        // join.
        if (TDownloadSource* Next = FSources.NextServing(&Source)) BeginAgainFrom(*Next);
        return true;
    }
    // Ranges waiting to ask it ask another now; those with a request out move when it ends.
    for (TPartHttp* Part : FHttpParts.Snapshot())
        if (Part->Source == &Source && Part->RetryPending()) {
            Part->CancelRetry();
            IssueRequest(Part);
        }
    return true;
}

void THttpDownload::BeginAgainFrom(TDownloadSource& Source) {
    FOnly = &Source;
    ++FOutcome.Counts.SourceChanges;
    FHttpParts.Discard(true);
    FWriter = std::make_unique<TRangedFile>(FTempFileName);
    StartFresh();
}

bool THttpDownload::FetchAgainFromFirst() {
    if (!Spreading() || !FSources.Mixed() || FOutcome.Cause != TRunEnd::None) return false;
    TDownloadSource* First = FFirst->Serving() ? FFirst : FSources.NextServing(nullptr);
    if (!First) return false;
    FOnly = First;
    FOutcome.Counts.FetchedAgainFromOne = true;
    EnterPhase(TRunPhase::Fetching);
    FHttpParts.Discard();
    FWriter = std::make_unique<TRangedFile>(FTempFileName);
    FResume.RunBegins(TClock::now(), 0);
    StartFresh();
    return true;
}

void THttpDownload::MovePart(TPartHttp* Part, TDownloadSource* Source) {
    if (!Source || !Source->Serving() || Part->Source == Source) return;
    Part->Source = Source;
    Part->Tries = TTries(); // another server: the refusals of the last one count nothing here
    FRetry.DataArrived(Part->Tries);
}

const TAnswerCheck& THttpDownload::FileAnswers() const {
    return (FOnly ? FOnly : FFirst)->Answers;
}

unsigned THttpDownload::RangesOf(const TDownloadSource* Source) const {
    unsigned Count = 0;
    for (const auto& Part : FHttpParts)
        if (Part->Source == Source && !Part->Done()) ++Count;
    return Count;
}

void THttpDownload::StopWaitingForSources() {
    if (FPhase != TRunPhase::Fetching || FSources.ServingCount() == 0) return;
    for (TPartHttp* Part : FHttpParts.Snapshot())
        if (Part->Parked() && (!Part->Source || !Part->Source->Serving())) {
            Part->CancelRetry();
            IssueRequest(Part);
        }
}

unsigned THttpDownload::InFlightOf(const TDownloadSource* Source) const {
    unsigned Count = 0;
    for (const auto& Part : FHttpParts)
        if (Part->Source == Source && (Part->RequestOut() || Part->Phase() == TPartPhase::Waiting))
            ++Count;
    return Count;
}

unsigned THttpDownload::TransferringOf(const TDownloadSource* Source) const {
    unsigned Count = 0;
    for (const auto& Part : FHttpParts)
        if (Part->Source == Source && Part->Accepting()) ++Count;
    return Count;
}

// Once a tick: sources whose probe got no answer are asked again when their pause is over,
// and ranges kept for a source whose first answer has not come go to those that serve.
void THttpDownload::ProbeAgain() {
    StopWaitingForSources();
    const auto Now = TClock::now();
    for (std::size_t I = 0; I < FSources.size(); ++I) {
        TDownloadSource& Source = FSources[I];
        if (Source.State != TSourceState::Probing || Source.ProbeDelayMs == 0 ||
            Now < Source.ProbeAgainAt || (Source.Probe && Source.Probe->Busy()))
            continue;
        if (!Source.Probe) Source.Probe = std::make_unique<THttpProbe>();
        Source.Probe->Deadline = ProbeDeadline;
        Source.Probe->Agent = Agent;
        Source.Probe->Proxy = Proxy;
        Source.Probe->Begin(Source.Address,
                            [this, &Source, Run = FRunNumber](const THttpFileInfo& Info) {
                                if (Run != FRunNumber || FPhase != TRunPhase::Fetching) return;
                                if (SourceAnswered(Source, *Source.Probe, Info))
                                    SourceJoined(Source);
                                else
                                    SourcesMayBeGone();
                            });
    }
}
